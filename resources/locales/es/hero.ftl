## Home screen: the text over the artwork, bottom left.

# Small tracked capitals; about 315 px wide at most.
hero-eyebrow = TU PRÓXIMO CAPÍTULO
# Two lines: keep the line break.
hero-headline =
    Regresa al mundo
    de Tavrin.
hero-tagline = Un nuevo viaje. Un mundo conocido.
