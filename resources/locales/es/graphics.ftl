## Graphics APIs, as the player knows them.

graphics-api-dx12 = DirectX 12
graphics-api-vulkan = Vulkan
graphics-api-metal = Metal
# $name is an API's name, marked as the one used when nothing is chosen.
graphics-api-default = { $name } (predeterminada)
graphics-api-dx12-help = Recomendada en Windows. Funciona bien con la mayoría de tarjetas y controladores.
graphics-api-vulkan-help = Prueba esta opción si DirectX 12 da problemas.
# Vulkan where it is the default (Linux).
graphics-api-vulkan-help-recommended = Recomendada en Linux. Funciona bien con la mayoría de tarjetas y controladores.
# Metal, the only API on macOS.
graphics-api-metal-help = Recomendada en macOS. Funciona bien con la mayoría de tarjetas y controladores.
