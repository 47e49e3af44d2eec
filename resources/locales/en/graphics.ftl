## Graphics APIs, as the player knows them.

graphics-api-dx12 = DirectX 12
graphics-api-vulkan = Vulkan
graphics-api-metal = Metal
# $name is an API's name, marked as the one used when nothing is chosen.
graphics-api-default = { $name } (default)
graphics-api-dx12-help = Recommended on Windows. Works well on most cards and drivers.
graphics-api-vulkan-help = Try this if DirectX 12 has problems.
# Vulkan where it is the default (Linux).
graphics-api-vulkan-help-recommended = Recommended on Linux. Works well on most cards and drivers.
# Metal, the only API on macOS.
graphics-api-metal-help = Recommended on macOS. Works well on most cards and drivers.
