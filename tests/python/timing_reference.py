"""A slow timing reference with unbounded integers.

It follows the module's timing rules step by step, but every sum and product is
exact (Python ints and fractions.Fraction), so nothing can wrap. Rounding happens
only where the rules round, with limit_denominator as the core does it: continued
fractions, the two last candidates compared in floating point against the float
value of the starting fraction (numerator and denominator each converted to float,
then divided).

Fractions are fractions.Fraction here; the tests compare them with the module's
results through numerator and denominator.
"""
import math
from bisect import bisect_right
from fractions import Fraction

INT64_MAX = 2**63 - 1
INT64_MIN = -2**63
TWO_POW_63 = 2.0**63

TIME_DENOMINATOR_LIMIT = 1000000000
BAR_DENOMINATOR_LIMIT = 1000000


def fits_int64(f):
    """Whether both parts of the normalised fraction are signed 64-bit integers."""
    return INT64_MIN <= f.numerator <= INT64_MAX and f.denominator <= INT64_MAX


def to_float(f):
    """The numerator and the denominator converted to float, then divided."""
    return float(f.numerator) / float(f.denominator)


def _saturate(x):
    if math.isnan(x):
        return 0
    if x >= TWO_POW_63:
        return INT64_MAX
    if x <= -TWO_POW_63:
        return INT64_MIN
    return math.trunc(x)


def from_float(x):
    """The continued-fraction approximation of a float, bounded to 64 bits."""
    if math.isnan(x) or abs(x) > TWO_POW_63:
        return Fraction(_saturate(x))
    negative = math.copysign(1.0, x) < 0
    y = abs(x)
    q = y
    h_prev, k_prev, h, k = 0, 1, 1, 0
    for _ in range(30):
        if q < -TWO_POW_63 or q >= TWO_POW_63:
            break
        whole = float(math.trunc(q))
        a = int(whole)
        f = q - whole
        if a != 0 and (h > INT64_MAX // a or k > INT64_MAX // a
                       or a * h > INT64_MAX - h_prev or a * k > INT64_MAX - k_prev):
            break
        h_new = a * h + h_prev
        k_new = a * k + k_prev
        h_prev, k_prev = h, k
        g = math.gcd(h_new, k_new)
        h, k = (h_new // g, k_new // g) if g else (h_new, k_new)
        if abs(float(h_new) / float(k_new) - y) < 1e-19:
            break
        if f < 1.0842021724855044e-19:
            break
        q = 1.0 / f
    if k == 0:
        return Fraction(_saturate(x))
    r = Fraction(h, k)
    return -r if negative else r


def limit_denominator(value, bound):
    """The nearest fraction with denominator at most bound, chosen in floating point.

    A bound below 1 counts as 1; a negative value gets the negation of the result
    for its magnitude.
    """
    m = max(bound, 1)
    if value.denominator <= m:
        return value
    negative = value < 0
    n, d = abs(value.numerator), value.denominator
    x = float(n) / float(d)
    p0, q0, p1, q1 = 0, 1, 1, 0
    while True:
        a = n // d
        q2 = q0 + a * q1
        if q2 > m:
            break
        p0, q0, p1, q1 = p1, q1, p0 + a * p1, q2
        n, d = d, n - a * d
        if d == 0:
            break
    k = (m - q0) // q1
    c1n, c1d = p0 + k * p1, q0 + k * q1
    e2 = abs(float(p1) / float(q1) - x)
    e1 = abs(float(c1n) / float(c1d) - x)
    r = Fraction(p1, q1) if e2 <= e1 else Fraction(c1n, c1d)
    return -r if negative else r


class State:
    """An accumulated timing state: bar, tempo and bar length."""
    __slots__ = ("bar", "bpm", "bar_length")

    def __init__(self, bar, bpm, bar_length):
        self.bar, self.bpm, self.bar_length = bar, bpm, bar_length

    def merged(self, event):
        """merge_event: the event's bar; its tempo and bar length unless absent or zero."""
        bar, bpm, bar_length = event
        return State(bar, bpm if bpm else self.bpm, bar_length if bar_length else self.bar_length)

    def seconds_per_bar(self):
        return self.bar_length * 60 / self.bpm


INITIAL_STATE = State(Fraction(0), Fraction(120), Fraction(4))


class Timing:
    """The timing map of one event list.

    events: (bar, bpm, bar_length) triples of Fractions in chart order, with None
    for an absent tempo or bar length.
    """

    def __init__(self, events):
        self.events = list(events)
        self.starts, self.states = [], []
        state, time, previous = INITIAL_STATE, Fraction(0), Fraction(0)
        for e in self.events:
            time = limit_denominator(time + (e[0] - previous) * state.seconds_per_bar(), TIME_DENOMINATOR_LIMIT)
            state = state.merged(e)
            previous = e[0]
            self.starts.append(time)
            self.states.append(state)
        if not self.events:
            self.starts, self.states = [Fraction(0)], [INITIAL_STATE]
        self.bars = [s.bar for s in self.states]

    def entries_fit(self):
        """Whether every running time of the table is a 64-bit fraction."""
        return all(fits_int64(t) for t in self.starts)

    def _index(self, q):
        return max(bisect_right(self.bars, q) - 1, 0)

    def event_at(self, q):
        return self.states[self._index(q)]

    def exact_time(self, q):
        i = self._index(q)
        s = self.states[i]
        return limit_denominator(self.starts[i] + s.seconds_per_bar() * (q - s.bar), TIME_DENOMINATOR_LIMIT)

    def time_delta(self, a, b):
        return self.exact_time(b) - self.exact_time(a)

    def bar_at_time(self, x):
        """Float accumulation over the event list; the first event is at time 0."""
        state, elapsed = INITIAL_STATE, 0.0
        events = self.events
        for i, e in enumerate(events):
            state = state.merged(e)
            if i + 1 == len(events):
                break
            end = elapsed + to_float(state.seconds_per_bar() * (events[i + 1][0] - state.bar))
            if x < end:
                break
            elapsed = end
        result = state.bar + from_float(x - elapsed) * (state.bpm / (state.bar_length * 60))
        return limit_denominator(result, BAR_DENOMINATOR_LIMIT)
