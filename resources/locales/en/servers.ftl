## Worlds panel (right of the home screen): the list of game servers and their
## availability.

# Small tracked capitals; the panel is 270 px wide.
servers-title = WORLDS
servers-subtitle = Choose your gateway.
servers-remembered = Your selected world is remembered.
# Small tag under the chosen world's card (a card is 128 px wide).
servers-selected = Selected
# What a server list says of a world.
servers-online = Online
servers-maintenance = Maintenance
servers-offline = Offline
servers-unknown = Not checked
# Accessible name of a world's card. $name is the world's name, $availability
# one of the words above, $status the sentence below the list.
servers-select-label = Select { $name } — { $availability }. { $status }
# The line the list stands on, and the text shown while there is no list.
servers-status-unconfigured = Availability service is not configured
servers-status-empty = No worlds are open yet
servers-status-reported = Availability reported by server service
