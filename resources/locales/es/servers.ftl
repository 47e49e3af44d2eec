## Worlds panel (right of the home screen): the list of game servers and their
## availability.

# Small tracked capitals; the panel is 270 px wide.
servers-title = MUNDOS
servers-subtitle = Elige tu portal.
servers-remembered = Se recuerda el mundo que elijas.
# Small tag under the chosen world's card (a card is 128 px wide).
servers-selected = Elegido
# What a server list says of a world.
servers-online = En línea
servers-maintenance = Mantenimiento
servers-offline = Desconectado
servers-unknown = Sin comprobar
# Accessible name of a world's card. $name is the world's name, $availability
# one of the words above, $status the sentence below the list.
servers-select-label = Seleccionar { $name } — { $availability }. { $status }
# The line the list stands on, and the text shown while there is no list.
servers-status-unconfigured = El servicio de disponibilidad no está configurado
servers-status-empty = Aún no hay mundos abiertos
servers-status-reported = Disponibilidad indicada por el servicio de servidores
