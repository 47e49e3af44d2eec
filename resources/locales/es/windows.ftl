## Secondary windows: sign-in code, patch notes and the developer log; and a
## picture that cannot load.

# Window titles: the title bar shows them in capitals.
device-window-title = Inicio de sesión de Tavrin
notes-window-title = Notas del parche de Tavrin
log-window-title = Registro de Tavrin
# Small tracked capitals.
device-heading = INICIAR SESIÓN
device-instructions = Abre esta dirección en cualquier dispositivo e introduce el código.
device-scan = O escanea el código con un teléfono.
device-waiting = Esperando la aprobación…

## Why a window failed to open. $reason is the system's own text.

window-error-settings = No se pudieron abrir los ajustes: { $reason }
window-error-log = No se pudo abrir el registro: { $reason }
window-error-report = No se pudo abrir el informe de error: { $reason }

## Developer builds only: the log window.

log-heading = Salida de compilación y del juego — inicio actual o último
log-open-folder-label = Abrir la carpeta con los archivos de registro del launcher
log-copy-label = Copiar el registro
log-copy = Copiar
log-empty = Nada todavía. Un inicio se muestra aquí: primero la salida de compilación de CMake de una copia de desarrollo y después la del juego.

## A picture of a news article that cannot load. $alt is the article's own
## description.

image-unavailable = Imagen no disponible
image-unavailable-alt = Imagen no disponible: { $alt }
