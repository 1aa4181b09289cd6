"""The materials the demo models share, so that one metal looks the same everywhere."""

from shapes import material


def chrome():
    return material("Chrome", (0.92, 0.92, 0.94), metallic=1.0, roughness=0.18)


def aluminium():
    return material("Brushed aluminium", (0.8, 0.8, 0.82), metallic=1.0, roughness=0.38)


def brass():
    return material("Brass", (0.86, 0.68, 0.34), metallic=1.0, roughness=0.3)


def steel():
    return material("Steel", (0.62, 0.63, 0.66), metallic=1.0, roughness=0.3)


def black_plastic():
    return material("Black plastic", (0.06, 0.06, 0.065), roughness=0.42)


def rubber():
    return material("Rubber", (0.07, 0.07, 0.07), roughness=0.9)


def paper():
    return material("Paper", (0.95, 0.93, 0.86), roughness=0.75)


def ink():
    return material("Ink", (0.1, 0.1, 0.12), roughness=0.6)
