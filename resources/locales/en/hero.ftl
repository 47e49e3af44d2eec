## Home screen: the text over the artwork, bottom left.

# Small tracked capitals; about 315 px wide at most.
hero-eyebrow = YOUR NEXT CHAPTER
# Two lines: keep the line break.
hero-headline =
    Return to the world
    of Tavrin.
hero-tagline = A new journey. A familiar world.
