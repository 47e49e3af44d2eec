## Graphics APIs, as the player knows them.

graphics-api-dx12 = DirectX 12
graphics-api-vulkan = Vulkan
graphics-api-metal = Metal
# $name is an API's name, marked as the one used when nothing is chosen.
graphics-api-default = { $name } (par défaut)
graphics-api-dx12-help = Recommandé sous Windows. Fonctionne bien avec la plupart des cartes et pilotes.
graphics-api-vulkan-help = Essayez cette option si DirectX 12 pose problème.
# Vulkan where it is the default (Linux).
graphics-api-vulkan-help-recommended = Recommandé sous Linux. Fonctionne bien avec la plupart des cartes et pilotes.
# Metal, the only API on macOS.
graphics-api-metal-help = Recommandé sous macOS. Fonctionne bien avec la plupart des cartes et pilotes.
