## What the launcher says when something fails. One sentence each, to a
## player, with what to do when there is something to do. $reason, $detail and
## $path are text that is not ours (the system's, a server's, an error from
## another message) and are shown as they come.

# A failure the launcher has no sentence for. $detail is a technical text.
error-other = Algo salió mal: { $detail }

## Sign-in

error-auth-unsafe-issuer = La dirección del servicio de inicio de sesión debe usar HTTPS sin credenciales ni fragmentos
error-auth-network = Falló la solicitud de inicio de sesión; comprueba la conexión y reinténtalo
error-auth-listen = No se pudo abrir el receptor local de inicio de sesión
error-auth-denied = Se denegó el inicio de sesión
error-auth-timed-out = Se agotó el tiempo de inicio de sesión
error-auth-rejected = Se rechazó el inicio de sesión: { $reason }
error-auth-invalid = La respuesta de inicio de sesión no coincide con la solicitud
error-auth-expired = El inicio de sesión guardado caducó; vuelve a iniciar sesión
error-sign-in-window = No se pudo abrir la ventana de inicio de sesión: { $reason }
error-already-signed-in = { $name } ya tiene la sesión iniciada; cierra antes sus juegos
error-still-closing = El juego anterior de esta cuenta aún se está cerrando

## Saved accounts

error-accounts-io = No se pudo acceder a las cuentas del launcher
error-accounts-invalid = Las cuentas del launcher no son válidas; se conservó el archivo existente
error-accounts-keychain = El almacén seguro de credenciales no está disponible: { $reason }
error-accounts-missing = El inicio de sesión guardado no está en el almacén seguro de credenciales; vuelve a iniciar sesión
error-accounts-no-refresh-token = El servicio de inicio de sesión no emitió ningún token de renovación
error-accounts-revoke = Sesión cerrada aquí, pero el servicio de inicio de sesión no pudo revocar el token: { $reason }

## Starting a game

error-start-account-busy = Hay un cambio de cuenta en curso. Vuelve a iniciar el juego
error-start-account-changed = La cuenta ha cambiado. Vuelve a iniciar el juego
error-start-sign-in-required = Vuelve a iniciar sesión como { $name } para jugar
error-start-quitting = El launcher se está cerrando
error-install-launch = No se pudo iniciar el juego instalado

## Installing and updating the game

error-install-key-changed = La clave de publicación ha cambiado — reinstala desde tavrin.game
error-install-trust = La clave de firma de publicaciones no está bien configurada
error-install-no-release = Todavía no se ha publicado ninguna versión
error-install-not-installed = El juego no está instalado
error-install-server-unavailable = El servidor seleccionado no tiene ningún punto de acceso en línea verificado
error-install-launcher-files = No se pudieron reemplazar los archivos del launcher
error-run-lost = La tarea de instalación terminó sin resultado; reinténtalo
error-patch-io = No se pudo acceder a la instalación del juego
# $path is the file or folder, $reason what the system said.
error-patch-file = No se pudo actualizar "{ $path }": { $reason }. Comprueba la carpeta de instalación y reinténtalo
error-patch-file-in-use = No se pudo actualizar "{ $path }": { $reason }. Cierra el juego y reinténtalo; puede que otro programa esté usando este archivo
error-patch-file-denied = No se pudo actualizar "{ $path }": { $reason }. Cierra el juego y reinténtalo. Si el acceso sigue denegado, usa una carpeta con permiso de escritura de tu cuenta de usuario
error-patch-busy = Ya hay otra operación de instalación en curso
error-patch-game-running = Cierra el juego antes de activar la actualización
error-patch-unsafe-path = Ruta de instalación no segura
error-patch-network = Falló la descarga; reinténtalo para reanudarla
error-patch-invalid-range = El servidor de descarga devolvió un rango de bytes no válido
error-patch-unavailable = Un archivo de la versión ya no está disponible en el servidor
error-patch-integrity = Un archivo descargado no superó la verificación de tamaño o SHA-256
error-patch-metadata = Los metadatos de la versión no son válidos: { $reason }
error-patch-invalid-state = El estado de la instalación no es válido
error-patch-rollback = Se rechaza una versión anterior
error-patch-equivocation = El canal de versiones publicó dos versiones distintas con la misma secuencia
# $required and $available are gigabytes with one decimal.
error-patch-space = No hay suficiente espacio en disco (se necesitan { $required } GB; hay { $available } GB disponibles)
# $status is an HTTP status code such as 503.
error-patch-http = El servidor de descarga devolvió HTTP { $status }
error-manifest-signature = No se pudo verificar la firma de la versión
error-manifest-invalid = La información de la versión no es válida

## Online services

error-service-unsafe-url = La dirección del servicio debe usar HTTPS sin credenciales ni fragmentos
error-service-network = Falló la solicitud al servicio; comprueba la conexión y reinténtalo
error-service-too-large = La respuesta del servicio supera su límite de tamaño
error-service-invalid = La respuesta del servicio tiene un formato no compatible

## Starting the launcher. $reason is what the system said; $path is a folder.

error-startup-no-data-folder = No se encontró la carpeta de datos del launcher
error-startup-services-unreadable = No se pudo leer services.json
error-startup-services-invalid = services.json no es válido; se ha conservado la configuración existente
error-startup-restore = No se pudo iniciar el launcher restaurado: { $reason }
error-startup-fonts = No se pudieron cargar las fuentes incluidas: { $reason }
error-startup-window = No se pudo abrir la ventana del launcher: { $reason }
error-startup-foreign-folder = La carpeta { $path } pertenece a otro usuario

## Launcher preferences

error-preferences-io = No se pudo acceder a las preferencias del launcher
error-preferences-invalid = Las preferencias del launcher no son válidas; se conservó el archivo existente
error-preferences-schema = Las preferencias del launcher requieren un launcher más reciente
error-preferences-in-use = Otro launcher ya está usando estas preferencias

## Sign-in refresh of a running game. $reason is one of the sentences above.

trouble-thread = No se pudo iniciar la renovación de la sesión en segundo plano. Se renovará cuando se solicite
trouble-jitter = No se pudo aleatorizar el momento de renovar la sesión. Se renovará sin variación
trouble-refresh = La renovación de la sesión está fallando: { $reason }
