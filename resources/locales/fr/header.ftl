## Window header: title and the window buttons (accessible names; the buttons
## are icons).

# Small tracked capitals above the logo; the box is about 230 px wide.
header-title = TAVRIN LAUNCHER
header-settings = Paramètres
header-minimize = Réduire
header-maximize = Agrandir ou restaurer
header-close = Fermer
