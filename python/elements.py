"""Named elements: what Simulation.elements() returns and from_elements takes back.

An Elements array is a NumPy array of shape (n, 6), one row a body, in the
columns a e i node peri M (angles in degrees) that elements() has always
given, which knows its columns' names and the frame its numbers are in.
from_elements reads an Elements array by those names, so that
from_elements(sim.masses, sim.elements(), coordinates=sim.coordinates)
gives sim back; a plain array is read in a Work File's order, a e incl M om
Om, as before. An array that has lost or rearranged its columns (a column
picked, the columns reordered) is a plain array again: it never carries
names that are no longer its own.

This file is compiled into the orrery module and run in its namespace when
the module is imported (see orrery_module.cpp).
"""

import numpy as _np


class Elements(_np.ndarray):
    """Osculating elements, one row a body: columns a e i node peri M, angles in degrees (a hyperbola:
    a < 0, e > 1, M = e sinh F - F in degrees). A NumPy array of shape (n, 6) that also has

    columns      ("a", "e", "i", "node", "peri", "M")
    coordinates  the frame its numbers are in: "heliocentric" (about the central body, mu = m0 + mi),
                 "jacobi" (about the barycentre of the central body and the bodies before, mu = m0 + m1 +
                 ... + mi) or "barycentric" (of the coordinates as they stand, as a Work File's
                 barycentric elements are)
    el["a"]      a column by its name (a plain array), as el.a, el.e, el.i, el.node, el.peri, el.M

    from_elements reads it by its names and its frame, whatever coordinates the new system is given in.
    Picking columns (el[:, 0], el[:, [0, 1, 2, 5, 4, 3]]) gives a plain array, which from_elements reads
    in a Work File's order (a e incl M om Om)."""

    columns = ("a", "e", "i", "node", "peri", "M")

    def __new__(cls, values, coordinates):
        array = _np.asarray(values, dtype=float).view(cls)
        if array.ndim != 2 or array.shape[1] != 6:
            raise ValueError("elements have shape (n, 6): a e i node peri M per body")
        if coordinates not in ("heliocentric", "jacobi", "barycentric"):
            raise ValueError(f"coordinates must be 'heliocentric', 'jacobi' or 'barycentric', not {coordinates!r}")
        array.coordinates = coordinates
        return array

    def __array_finalize__(self, source):
        self.coordinates = getattr(source, "coordinates", None)

    def __getitem__(self, key):
        if isinstance(key, str):
            if key not in self.columns:
                raise KeyError(f"no column {key!r}: the columns are {' '.join(self.columns)}")
            return _np.asarray(self)[:, self.columns.index(key)].copy()
        result = super().__getitem__(key)
        if not isinstance(result, Elements):
            return result
        # Rows picked keep the columns; anything that touches the columns
        # (or leaves other than 2 dimensions of 6 columns) is plain.
        rows_only = not isinstance(key, tuple) or all(
            isinstance(k, slice) and k == slice(None) for k in key[1:])
        if isinstance(key, tuple) and any(k is Ellipsis or k is None for k in key):
            rows_only = False
        if key is Ellipsis or key is None:
            rows_only = False
        if not rows_only or result.ndim != 2 or result.shape[1] != 6:
            return result.view(_np.ndarray)
        return result

    def __reduce__(self):
        return (Elements, (_np.asarray(self), self.coordinates))

    def __repr__(self):
        return f"Elements({_np.asarray(self)!r}, coordinates={self.coordinates!r})"

    a = property(lambda self: self["a"], doc="The semi-major axes.")
    e = property(lambda self: self["e"], doc="The eccentricities.")
    i = property(lambda self: self["i"], doc="The inclinations, in degrees.")
    node = property(lambda self: self["node"], doc="The longitudes of the ascending node, in degrees.")
    peri = property(lambda self: self["peri"], doc="The arguments of pericentre, in degrees.")
    M = property(lambda self: self["M"], doc="The mean anomalies, in degrees.")
