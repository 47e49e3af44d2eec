## "Report a bug" window and the messages about bug reports on the home screen.

report-window-title = Signaler un bug
report-placeholder = Qu'est-ce qui n'a pas fonctionné ? À quoi vous attendiez-vous ?
# Label of the confirm button of the system file picker.
report-attach-prompt = Joindre
# $name is the signed-in account's name.
report-as = Signalement en tant que { $name }
report-dev-account = un compte de développement
# Section titles: small tracked capitals.
report-what-went-wrong = CE QUI N'A PAS FONCTIONNÉ
report-screenshots = CAPTURES D'ÉCRAN (FACULTATIF)
report-includes = Envoyé avec ce signalement : votre description, les captures d'écran, les journaux récents du launcher et du jeu, ainsi que les versions et le système utilisés. Les jetons de connexion ne sont jamais inclus.
report-consent = Envoyer ces journaux avec mon signalement
report-disabled = Les signalements de bugs sont désactivés pour le moment.
report-attach = Joindre une capture d'écran…
report-remove = Retirer
# $count screenshots attached of at most $max.
report-screenshot-count = { $count } sur { $max }
# $left reports can still be sent today, of $max a day.
report-left-today = Encore { $left } signalements sur { $max } aujourd'hui
report-send = Envoyer
report-sending = Envoi…
report-sign-in-first = Connectez-vous d'abord. Un signalement de bug est envoyé avec votre compte Tavrin pour que l'équipe puisse vous recontacter.
report-finish-sign-in = Terminez la connexion dans votre navigateur…
report-thanks = Merci !
# $id is the report's id.
report-id = Identifiant de votre signalement : { $id }
report-saved = Le signalement est enregistré. Il sera envoyé dès le retour de la connexion.
report-delivered = Signalement { $id } transmis. Merci !
# $reason is the service's own sentence.
report-not-sent = Le signalement { $id } n'a pas été envoyé. { $reason }
report-too-many = Un signalement accepte au plus { $max } captures d'écran
report-unavailable = Les signalements de bugs ne sont pas disponibles sur cet ordinateur
# $reason is the system's own text.
report-picker-failed = Impossible d'ouvrir le sélecteur de fichiers : { $reason }
# $name is the file's name.
report-file-unreadable = Impossible de lire { $name }
report-file-too-large = { $name } est trop volumineux
report-file-not-picture = { $name } n'est pas une image acceptée par le signalement
report-token-sign-in-first = Connectez-vous d'abord
report-token-busy = Connexion en cours. Réessayez dans un instant
report-token-game-running = Un jeu de ce compte est en cours. Fermez-le, ou signalez depuis le jeu (F9)
report-token-sign-in-again = Reconnectez-vous pour envoyer des signalements
report-token-renew-failed = Impossible de renouveler votre connexion. Reconnectez-vous et réessayez
