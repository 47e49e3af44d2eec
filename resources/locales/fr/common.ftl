## Words used by several windows.

common-close = Fermer
common-cancel = Annuler
# Shown unchanged. For text that is not ours to translate: a server's reason,
# the system's error text, developer-only screens. Never add a translation of it.
common-plain = { $text }
