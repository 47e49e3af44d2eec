## Worlds panel (right of the home screen): the list of game servers and their
## availability.

# Small tracked capitals; the panel is 270 px wide.
servers-title = MONDES
servers-subtitle = Choisissez votre portail.
servers-remembered = Le monde choisi est mémorisé.
# Small tag under the chosen world's card (a card is 128 px wide).
servers-selected = Choisi
# What a server list says of a world.
servers-online = En ligne
servers-maintenance = Maintenance
servers-offline = Hors ligne
servers-unknown = Non vérifié
# Accessible name of a world's card. $name is the world's name, $availability
# one of the words above, $status the sentence below the list.
servers-select-label = Sélectionner { $name } — { $availability }. { $status }
# The line the list stands on, and the text shown while there is no list.
servers-status-unconfigured = Le service de disponibilité n'est pas configuré
servers-status-empty = Aucun monde n'est encore ouvert
servers-status-reported = Disponibilité indiquée par le service des serveurs
