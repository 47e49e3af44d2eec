## "Report a bug" window and the messages about bug reports on the home screen.

report-window-title = Informar de un error
report-placeholder = ¿Qué salió mal? ¿Qué esperabas que ocurriera?
# Label of the confirm button of the system file picker.
report-attach-prompt = Adjuntar
# $name is the signed-in account's name.
report-as = Informando como { $name }
report-dev-account = una cuenta de desarrollo
# Section titles: small tracked capitals.
report-what-went-wrong = QUÉ SALIÓ MAL
report-screenshots = CAPTURAS DE PANTALLA (OPCIONAL)
report-includes = Se envía con este informe: tu descripción, las capturas, los registros recientes del launcher y del juego, y las versiones y el sistema que usas. Los tokens de inicio de sesión nunca se incluyen.
report-consent = Enviar estos registros con mi informe
report-disabled = Los informes de errores están desactivados en este momento.
report-attach = Adjuntar una captura…
report-remove = Quitar
# $count screenshots attached of at most $max.
report-screenshot-count = { $count } de { $max }
# $left reports can still be sent today, of $max a day.
report-left-today = Te quedan { $left } de { $max } informes hoy
report-send = Enviar
report-sending = Enviando…
report-sign-in-first = Inicia sesión primero. Los informes de errores se envían con tu cuenta de Tavrin para que el equipo pueda responderte.
report-finish-sign-in = Termina de iniciar sesión en tu navegador…
report-thanks = ¡Gracias!
# $id is the report's id.
report-id = ID de tu informe: { $id }
report-saved = El informe está guardado. Se enviará en cuanto vuelva la conexión.
report-delivered = Informe de error { $id } entregado. ¡Gracias!
# $reason is the service's own sentence.
report-not-sent = El informe de error { $id } no se envió. { $reason }
report-too-many = Un informe admite como máximo { $max } capturas
report-unavailable = Los informes de errores no están disponibles en este equipo
# $reason is the system's own text.
report-picker-failed = No se pudo abrir el selector de archivos: { $reason }
# $name is the file's name.
report-file-unreadable = No se puede leer { $name }
report-file-too-large = { $name } es demasiado grande
report-file-not-picture = { $name } no es una imagen que el informe admita
report-token-sign-in-first = Inicia sesión primero
report-token-busy = Hay un inicio de sesión en curso. Inténtalo de nuevo en un momento
report-token-game-running = Hay un juego de esta cuenta en ejecución. Ciérralo o informa desde el juego (F9)
report-token-sign-in-again = Vuelve a iniciar sesión para enviar informes
report-token-renew-failed = No se pudo renovar tu sesión. Vuelve a iniciar sesión y reinténtalo
