"""Seeded random sequences of container operations: each either works or
raises BufferError/IndexError, a refused one leaves the container as it was,
and references, iterators and exports held across the changes stay usable."""

import copy
import gc
import random

import numpy as np
import pytest

import ostrel
from ostrel.formats import common

SEEDS = range(12)
STEPS = 500
REFUSED = (BufferError, IndexError)


class Session:
    """One container, a model of its contents, and what is held into it."""

    def __init__(self, rng, make, value, read):
        self.rng, self.make, self.value, self.read = rng, make, value, read
        self.v = make()
        self.model = []
        self.held = []  # (kind, object)

    def values(self, n):
        return [self.value(self.rng) for _ in range(n)]

    def check(self):
        assert len(self.v) == len(self.model)
        assert [self.read(x) for x in self.v] == self.model

    def attempt(self, operation, on_success):
        try:
            result = operation()
        except REFUSED:
            return
        on_success(result)

    def step(self):
        r, v, m = self.rng, self.v, self.model
        n = len(m)
        op = r.randrange(16)
        if op == 0:
            x = self.value(r)
            self.attempt(lambda: v.append(x), lambda _: m.append(self.read(x)))
        elif op == 1:
            xs = self.values(r.randrange(4))
            self.attempt(lambda: v.extend(xs), lambda _: m.extend(self.read(x) for x in xs))
        elif op == 2:
            size = r.randrange(12)
            fill = self.read(self.make_default())
            self.attempt(lambda: v.resize(size), lambda _: m.__setitem__(slice(None), (m + [fill] * size)[:size]))
        elif op == 3:
            self.attempt(v.clear, lambda _: m.clear())
        elif op == 4:
            a = r.randrange(n + 1)
            b = r.randrange(a, n + 1)
            width = b - a if r.random() < 0.8 else r.randrange(4)
            xs = self.values(width)
            self.attempt(lambda: v.__setitem__(slice(a, b), xs),
                         lambda _: m.__setitem__(slice(a, b), [self.read(x) for x in xs]))
        elif op == 5:
            i = r.randrange(-n - 1, n + 2)
            self.attempt(lambda: v.pop(i) if n else v.pop(), lambda _: m.pop(i) if n else None)
        elif op == 6:
            i = r.randrange(-n - 1, n + 2)
            x = self.value(r)
            self.attempt(lambda: v.insert(i, x), lambda _: m.insert(i, self.read(x)))
        elif op == 7:
            a, b = sorted((r.randrange(n + 1), r.randrange(n + 1)))
            cut = slice(a, b, r.choice((1, 2)))
            self.attempt(lambda: v.__delitem__(cut), lambda _: m.__delitem__(cut))
        elif op == 8:
            self.attempt(lambda: v.reserve(r.randrange(64)), lambda _: None)
        elif op == 9 and n:
            i = r.randrange(-n, n)
            self.held.append(("element", i % n, v[i]))
        elif op == 10:
            it = iter(v)
            self.held.append(("iterator", None, it))
        elif op == 11:
            self.held.append(("export",) + self.export())
        elif op == 12:
            # Containers copy by construction and by slicing (they have no
            # copy protocol); the copy owns its elements.
            a = r.randrange(n + 1)
            c = type(v)(v) if r.random() < 0.5 else v[a:]
            assert [self.read(x) for x in c] == m[0 if len(c) == n else a:]
            if len(c):
                c[0] = self.value(r)
                self.check()
        elif op == 13 and n:
            i = r.randrange(n)
            x = self.value(r)
            self.attempt(lambda: v.__setitem__(i, x), lambda _: m.__setitem__(i, self.read(x)))
        elif op == 14:
            self.use_held()
        elif op == 15 and self.held:
            del self.held[r.randrange(len(self.held))]  # reference counting frees it here
        self.check()

    def make_default(self):
        c = self.make()
        c.resize(1)
        return c[0]

    def export(self):
        """(shared, object)"""
        raise NotImplementedError

    def exported_values(self, obj):
        return list(np.asarray(obj))

    def use_held(self):
        for kind, index, obj in self.held:
            if kind == "iterator":
                try:
                    self.read(next(obj))
                except (StopIteration, IndexError):
                    pass
            elif kind == "export":
                # A shared export sees the contents; a pinned container can
                # grow in place but never move or shrink under it.
                seen = self.exported_values(obj)
                if index:
                    assert seen == self.model[:len(seen)]
            else:
                self.use_element(index, obj)

    def use_element(self, index, element):
        pass


class Scalars(Session):
    def __init__(self, rng, cls, value):
        super().__init__(rng, cls, value, lambda x: x)

    def export(self):
        path = self.rng.randrange(4)
        if path == 0:
            copied = np.array(self.v)
            assert list(copied) == self.model
            return False, copied
        if path == 1:
            return True, np.asarray(self.v)
        if path == 2:
            return True, self.v.__array__()
        copied = self.v.__array__(copy=True)
        assert list(copied) == self.model
        return False, copied


class Records(Session):
    def __init__(self, rng):
        super().__init__(rng, ostrel.VectorC3Vector,
                         lambda r: common.C3Vector(float(r.randrange(100)), 0.0, 1.0),
                         lambda e: e.x)

    def export(self):
        if self.rng.random() < 0.5:
            return True, np.asarray(self.v)
        copied = np.array(self.v, copy=True)
        assert list(copied["x"]) == self.model
        return False, copied

    def exported_values(self, obj):
        return [float(x) for x in obj["x"]]

    def use_element(self, index, element):
        try:
            x = float(self.rng.randrange(100))
            element.x = x
            detached = copy.deepcopy(element)
        except IndexError:
            return
        self.model[index] = x
        detached.x = -1.0


class Nested(Session):
    def __init__(self, rng):
        super().__init__(rng, ostrel.VectorVectorFloat,
                         lambda r: [float(r.randrange(10)) for _ in range(r.randrange(3))],
                         lambda inner: list(inner))

    def export(self):
        return False, (np.asarray(self.v[0]) if len(self.v) else np.zeros(0))

    def use_element(self, index, element):
        try:
            element.append(2.0)
        except REFUSED:
            return
        self.model[index] = self.model[index] + [2.0]


SESSIONS = {
    "VectorFloat": lambda r: Scalars(r, ostrel.VectorFloat, lambda r: float(r.randrange(1000))),
    "VectorUnsignedInt": lambda r: Scalars(r, ostrel.VectorUnsignedInt, lambda r: r.randrange(2**32)),
    "VectorC3Vector": Records,
    "VectorVectorFloat": Nested,
}


@pytest.mark.parametrize("name", SESSIONS)
@pytest.mark.parametrize("seed", SEEDS)
def test_random_operations(name, seed):
    session = SESSIONS[name](random.Random(seed))
    for _ in range(STEPS):
        session.step()
    session.held.clear()
    gc.collect()
    session.v.clear()
    assert len(session.v) == 0


@pytest.mark.parametrize("seed", SEEDS)
def test_random_array_operations(seed):
    r = random.Random(seed)
    a = ostrel.ArrayFloatx3()
    model = [0.0] * 3
    held = []
    for _ in range(STEPS):
        op = r.randrange(6)
        if op == 0:
            i, x = r.randrange(-4, 4), float(r.randrange(100))
            try:
                a[i] = x
                model[i] = x
            except IndexError:
                pass
        elif op == 1:
            held.append(np.asarray(a) if r.random() < 0.5 else a.__array__())
        elif op == 2:
            held.append(iter(a))
        elif op == 3:
            c = type(a)(a)
            c[0] = -1.0
            assert list(a) == model
        elif op == 4:
            for h in held:
                if isinstance(h, np.ndarray):
                    assert list(h) == model
                else:
                    try:
                        next(h)
                    except StopIteration:
                        pass
        elif held:
            del held[r.randrange(len(held))]
        assert list(a) == model
