## Window header: title and the window buttons (accessible names; the buttons
## are icons).

# Small tracked capitals above the logo; the box is about 230 px wide.
header-title = TAVRIN LAUNCHER
header-settings = Ajustes
header-minimize = Minimizar
header-maximize = Maximizar o restaurar
header-close = Cerrar
