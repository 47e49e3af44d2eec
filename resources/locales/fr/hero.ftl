## Home screen: the text over the artwork, bottom left.

# Small tracked capitals; about 315 px wide at most.
hero-eyebrow = VOTRE PROCHAIN CHAPITRE
# Two lines: keep the line break.
hero-headline =
    Retournez dans le monde
    de Tavrin.
hero-tagline = Un nouveau voyage. Un monde familier.
