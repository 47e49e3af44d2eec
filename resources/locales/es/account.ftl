## Account panel (top right of the home screen): who is signed in, sign-in
## progress, the closed beta line and the account badges.

account-not-signed-in = Sin sesión iniciada
account-sign-in-to-play = Inicia sesión para jugar
account-sign-in-not-configured = El inicio de sesión no está configurado
# In the accounts menu, under an account. $running is a number.
account-running-marker = ● { $running } en ejecución
# Buttons of the panel: the three of them share 270 px, so keep them short.
account-sign-in = Entrar
account-use-code = Usar código
account-sign-out = Salir
account-cancel-sign-in = Cancelar
account-accounts = Cuentas
# Accessible name of the accounts button.
account-switch-label = Cambiar o añadir cuenta
account-add = Añadir cuenta
account-add-code = Añadir con código
# Accessible name of the × button of the message bar.
account-dismiss = Descartar mensaje
# Right-click menu of the account's email: copies the account's id, which
# support asks for.
account-copy-user-id = Copiar ID de usuario

## Sign-in progress, shown in the message bar or under the account's name.

sign-in-browser-wait = Termina de iniciar sesión en tu navegador
sign-in-requesting-code = Solicitando código de inicio de sesión
# $reason is a complete sentence about why the sign-in was not saved.
sign-in-session-only = { $reason }. Esta sesión dura hasta que se cierre el launcher
sign-in-cancelled = Inicio de sesión cancelado
# $name is the account's name.
sign-in-game-busy = Un juego de { $name } se está iniciando o cerrando. Inténtalo de nuevo en breve
sign-in-resuming = Iniciando sesión como { $name }
sign-in-signing-out = Cerrando sesión

## Closed beta line under the buttons, in 270 px: the link is on the right;
## text on the left only where the badges say nothing (no access). The badges
## already say "Closed beta" and "Beta program".

beta-invite-only = Beta cerrada — solo por invitación
beta-request-access = Solicitar acceso
beta-manage = Gestionar programa beta
beta-join = Unirse al programa beta

## Badges under the account's name. Small pills: keep them short. VIP names
## are brand names.

badge-vip-lite = VIP Lite
badge-vip-plus = VIP Plus
badge-vip-max = VIP Max
badge-staff = Equipo
badge-dev = Dev
badge-closed-beta = Beta cerrada
badge-beta-program = Programa beta
badge-early-believer = Pionero
# Demonstration badge of a feature flag; the second is its compact variant.
badge-example = Ejemplo
badge-example-compact = Ej
