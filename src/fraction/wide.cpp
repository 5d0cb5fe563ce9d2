/*
 * Implements the wide side of exact arithmetic. `WideInt` is an unsigned integer of up to
 * `CAPACITY` 64-bit limbs, lowest limb first, with `size_` trimmed so the top limb is non-zero.
 * `WideFraction` is a sign flag plus `WideInt` magnitudes; its operators do not reduce, so
 * `reduced` runs only at conversions, comparisons excepted. `Exact` holds either a `Fraction` or a
 * shared `WideFraction`, and falls back to the small form whenever a result fits. Every
 * `limit_denominator` overload funnels into one continued-fraction template, instantiated for
 * 64-bit, 128-bit and wide values. Results that would leave the limb capacity go to `fail_check`
 * instead of wrapping.
 */
#include "fraction/wide.h"

#include <bit>
#include <cmath>
#include <limits>

#include "common/check.h"
#include "common/wrapping.h"

namespace qs {

namespace {

// A magnitude up to this fits a positive int64; one more fits only as the negative INT64_MIN.
constexpr std::uint64_t INT64_MAX_U = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// One `as_double` per integer type, so `nearest_with_bound` can measure its errors whichever type
// it runs on.
double as_double(std::uint64_t v) { return static_cast<double>(v); }
double as_double(U128 v) { return WideInt::from_u128(v).to_double(); }
double as_double(const WideInt& v) { return v.to_double(); }

// Division for the 64-bit instantiation; a portable `U128` uses the friend `divmod` from int128.h,
// found by argument-dependent lookup.
void divmod(std::uint64_t a, std::uint64_t b, std::uint64_t& q, std::uint64_t& r) {
    q = a / b;
    r = a % b;
}

#if QS_NATIVE_INT128
void divmod(U128 a, U128 b, U128& q, U128& r) {
    q = a / b;
    r = a % b;
}
#endif

// The nearest fraction with a denominator of at most m to the positive value n/d
// (d > m), whose value in floating point is x: continued fractions, then the best of
// the last convergent and the last semiconvergent, compared in floating point (a tie
// goes to the convergent). No intermediate passes max(n, d) by more than a factor
// of two (convergents and the semiconvergent have terms below the value's own), so
// nothing wraps for inputs with a spare top bit.
template <class U>
std::pair<U, U> nearest_with_bound(U n, U d, const U& m, double x) {
    // The seeds 0/1 and 1/0 make the first convergent floor(n/d)/1. Example, 7/3 with m = 2: the
    // first step gives 2/1; then the term 3 would make q2 = 3 > 2, so the loop stops. k = (2 - 0)
    // / 1 = 2 gives 5/2, which is 1/6 away against 1/3 for 2/1, so 5/2 is returned.
    U p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    U a, r;
    for (;;) {
        // a is the next continued-fraction term; (d, r) become the next (n, d).
        divmod(n, d, a, r);
        U q2 = q0 + a * q1;
        // Stops before a convergent whose denominator passes the bound, so p1/q1 is the last one
        // within it.
        if (q2 > m) break;
        U p2 = p0 + a * p1;
        p0 = std::move(p1);
        q0 = std::move(q1);
        p1 = std::move(p2);
        q1 = std::move(q2);
        n = std::move(d);
        d = std::move(r);
        // A zero remainder means the value itself has been reached.
        if (d == U(0)) break;
    }
    // The first step always succeeds (q2 = 1 <= m), so q1 >= 1.
    const U k = (m - q0) / q1;
    U c1n = p0 + k * p1;
    U c1d = q0 + k * q1;
    const double e2 = std::fabs(as_double(p1) / as_double(q1) - x);
    const double e1 = std::fabs(as_double(c1n) / as_double(c1d) - x);
    // `<=` gives a tie to the convergent.
    if (e2 <= e1) return {std::move(p1), std::move(q1)};
    return {std::move(c1n), std::move(c1d)};
}

}  // namespace

// ---------------------------------------------------------------------------
// WideInt

WideInt WideInt::from_u128(U128 v) {
    // Trimming makes zero come out with size 0, as every other zero does.
    WideInt w;
    w.limb_[0] = static_cast<std::uint64_t>(v);
    w.limb_[1] = static_cast<std::uint64_t>(v >> 64);
    w.size_ = 2;
    w.trim();
    return w;
}

// Restores the invariant that the top limb is non-zero; size-first comparison and `bit_width`
// depend on it.
void WideInt::trim() {
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
}

int WideInt::bit_width() const {
    return size_ == 0 ? 0 : 64 * (size_ - 1) + static_cast<int>(std::bit_width(limb_[size_ - 1]));
}

U128 WideInt::low128() const {
    U128 v = size_ > 0 ? limb_[0] : 0;
    if (size_ > 1) v |= static_cast<U128>(limb_[1]) << 64;
    return v;
}

double WideInt::to_double() const {
    // One limb converts directly, which is exact up to the double's own rounding.
    if (size_ <= 1) return static_cast<double>(low64());
    // The top 64 bits with a sticky bit for anything below them round exactly as the
    // whole number would: a double keeps 53 of them.
    const int width = bit_width();
    // shift counts the bits below the top 64. Example: width 130 gives shift 66, index 1, bits 2,
    // so top = limb_[1] >> 2 | limb_[2] << 62.
    const int shift = width - 64;
    const int index = shift / 64;
    const int bits = shift % 64;
    std::uint64_t top = limb_[index] >> bits;
    if (bits != 0 && index + 1 < size_) top |= limb_[index + 1] << (64 - bits);
    // Any non-zero bit dropped below `top` sets its lowest bit. That bit lies below the 53 a
    // double keeps, so exact halfway cases are not rounded to even by mistake.
    bool sticky = bits != 0 && (limb_[index] << (64 - bits)) != 0;
    for (int i = 0; i < index && !sticky; ++i) sticky = limb_[i] != 0;
    if (sticky) top |= 1;
    return std::ldexp(static_cast<double>(top), shift);
}

int compare(const WideInt& a, const WideInt& b) {
    // Trimmed sizes let the limb count decide before any limb is read.
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_; i-- > 0;) {
        if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    }
    return 0;
}

WideInt operator+(const WideInt& a, const WideInt& b) {
    const WideInt& longer = a.size_ >= b.size_ ? a : b;
    const WideInt& shorter = a.size_ >= b.size_ ? b : a;
    WideInt out;
    std::uint64_t carry = 0;
    for (int i = 0; i < longer.size_; ++i) {
        // Each limb sum is formed in 128 bits, and its high half is the carry into the next limb.
        const U128 s = static_cast<U128>(longer.limb_[i]) + (i < shorter.size_ ? shorter.limb_[i] : 0) + carry;
        out.limb_[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    out.size_ = longer.size_;
    if (carry != 0) {
        // A carry beyond the last limb is refused rather than dropped.
        if (out.size_ == WideInt::CAPACITY) fail_check("wide integer out of range");
        out.limb_[out.size_++] = carry;
    }
    return out;
}

WideInt operator-(const WideInt& a, const WideInt& b) {
    // Only non-negative results exist, so a smaller minuend throws.
    if (compare(a, b) < 0) fail_check("wide integer out of range");
    WideInt out;
    std::uint64_t borrow = 0;
    for (int i = 0; i < a.size_; ++i) {
        const std::uint64_t x = a.limb_[i];
        const std::uint64_t y = i < b.size_ ? b.limb_[i] : 0;
        const std::uint64_t d = x - y - borrow;
        // A borrow is owed when y exceeds x, or equals it while a borrow is already pending.
        borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
        out.limb_[i] = d;
    }
    out.size_ = a.size_;
    out.trim();
    return out;
}

WideInt operator*(const WideInt& a, const WideInt& b) {
    if (a.size_ == 0 || b.size_ == 0) return WideInt();
    // The check uses the limb counts, before the product is known, so a product whose top limb
    // would trim away is refused too.
    if (a.size_ + b.size_ > WideInt::CAPACITY) fail_check("wide integer out of range");
    WideInt out;
    out.size_ = a.size_ + b.size_;
    for (int i = 0; i < out.size_; ++i) out.limb_[i] = 0;
    for (int i = 0; i < a.size_; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < b.size_; ++j) {
            const U128 t = mul_64x64(a.limb_[i], b.limb_[j]) + out.limb_[i + j] + carry;
            out.limb_[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        // The row's final carry goes into a limb this row has not yet written.
        out.limb_[i + b.size_] = carry;
    }
    out.trim();
    return out;
}

void divmod(const WideInt& a, const WideInt& b, WideInt& quotient, WideInt& remainder) {
    if (b.size_ == 0) fail_check("denominator == 0");
    if (compare(a, b) < 0) {
        quotient = WideInt();
        remainder = a;
        return;
    }
    // Here b <= a < 2^128, so one 128-bit division answers.
    if (a.size_ <= 2) {
        const U128 x = a.low128(), y = b.low128();
        quotient = WideInt::from_u128(x / y);
        remainder = WideInt::from_u128(x % y);
        return;
    }
    // Single-limb divisor: long division from the top limb down. Because r < y, each cur / y fits
    // 64 bits.
    if (b.size_ == 1) {
        const std::uint64_t y = b.limb_[0];
        WideInt q;
        q.size_ = a.size_;
        std::uint64_t r = 0;
        for (int i = a.size_; i-- > 0;) {
            const U128 cur = (static_cast<U128>(r) << 64) | a.limb_[i];
            q.limb_[i] = static_cast<std::uint64_t>(cur / y);
            r = static_cast<std::uint64_t>(cur % y);
        }
        q.trim();
        quotient = q;
        remainder = WideInt(r);
        return;
    }
    // Shift and subtract, one quotient bit at a time: the quotients these values meet
    // (continued-fraction terms, gcd steps) are nearly always a few bits long.
    const int shift = a.bit_width() - b.bit_width();
    WideInt d = b;
    // d <<= shift
    {
        // Aligns b's top bit with a's. The extra limb takes bits that cross a limb boundary; the
        // result never needs more than a's own width.
        const int whole = shift / 64, bits = shift % 64;
        WideInt s;
        s.size_ = d.size_ + whole + 1;
        if (s.size_ > WideInt::CAPACITY) s.size_ = WideInt::CAPACITY;
        for (int i = 0; i < s.size_; ++i) s.limb_[i] = 0;
        for (int i = 0; i < d.size_; ++i) {
            s.limb_[i + whole] |= d.limb_[i] << bits;
            if (bits != 0 && i + whole + 1 < s.size_) s.limb_[i + whole + 1] |= d.limb_[i] >> (64 - bits);
        }
        s.trim();
        d = s;
    }
    WideInt q;
    // The quotient has at most shift + 1 bits.
    q.size_ = shift / 64 + 1;
    for (int i = 0; i < q.size_; ++i) q.limb_[i] = 0;
    WideInt r = a;
    // At each bit position, subtract the aligned divisor when it fits and set that quotient bit,
    // then halve the divisor.
    for (int i = shift; i >= 0; --i) {
        if (compare(r, d) >= 0) {
            r = r - d;
            q.limb_[i / 64] |= std::uint64_t{1} << (i % 64);
        }
        // d >>= 1
        for (int k = 0; k < d.size_; ++k) {
            d.limb_[k] = (d.limb_[k] >> 1) | (k + 1 < d.size_ ? d.limb_[k + 1] << 63 : 0);
        }
        d.trim();
    }
    q.trim();
    quotient = q;
    remainder = r;
}

WideInt operator/(const WideInt& a, const WideInt& b) {
    WideInt q, r;
    divmod(a, b, q, r);
    return q;
}

WideInt gcd(WideInt a, WideInt b) {
    // Euclid while the values are wide, binary gcd once both fit 128 bits.
    while (!b.is_zero()) {
        // Once both fit 128 bits, the division-free binary gcd finishes the work.
        if (a.fits_u128() && b.fits_u128()) return WideInt::from_u128(binary_gcd(a.low128(), b.low128()));
        WideInt q, r;
        divmod(a, b, q, r);
        a = b;
        b = r;
    }
    return a;
}

// ---------------------------------------------------------------------------
// WideFraction

WideFraction::WideFraction(const Fraction& f)
    : negative(f.numerator < 0), numerator(magnitude(f.numerator)), denominator(magnitude(f.denominator)) {}

namespace {

// Signed sum of two magnitudes.
WideFraction signed_sum(bool na, const WideInt& a, bool nb, const WideInt& b, WideInt denominator) {
    // Like signs add their magnitudes. Unlike signs take the larger magnitude's sign and subtract;
    // equal magnitudes give a zero that keeps na's flag.
    WideFraction out;
    out.denominator = std::move(denominator);
    if (na == nb) {
        out.negative = na;
        out.numerator = a + b;
    } else if (compare(a, b) >= 0) {
        out.negative = na;
        out.numerator = a - b;
    } else {
        out.negative = nb;
        out.numerator = b - a;
    }
    return out;
}

}  // namespace

WideFraction operator+(const WideFraction& a, const WideFraction& b) {
    // Equal denominators are summed directly; otherwise cross products are taken, and nothing is
    // reduced.
    if (a.denominator == b.denominator) return signed_sum(a.negative, a.numerator, b.negative, b.numerator, a.denominator);
    return signed_sum(a.negative, a.numerator * b.denominator, b.negative, b.numerator * a.denominator,
                      a.denominator * b.denominator);
}

WideFraction operator-(const WideFraction& a) {
    WideFraction out = a;
    // Only the flag flips, so a zero can carry a set flag; `compare` and the conversions treat
    // that as zero.
    out.negative = !a.negative;
    return out;
}

WideFraction operator-(const WideFraction& a, const WideFraction& b) { return a + (-b); }

WideFraction operator*(const WideFraction& a, const WideFraction& b) {
    WideFraction out;
    out.negative = a.negative != b.negative;
    out.numerator = a.numerator * b.numerator;
    out.denominator = a.denominator * b.denominator;
    return out;
}

WideFraction operator/(const WideFraction& a, const WideFraction& b) {
    // A zero divisor throws before the swapped product is formed.
    if (b.numerator.is_zero()) fail_check("denominator == 0");
    WideFraction out;
    out.negative = a.negative != b.negative;
    out.numerator = a.numerator * b.denominator;
    out.denominator = a.denominator * b.numerator;
    return out;
}

int compare(const WideFraction& a, const WideFraction& b) {
    // A zero numerator has sign 0 whatever its flag. Magnitudes are compared only when the signs
    // agree, and the answer is inverted for negatives.
    const int sa = a.numerator.is_zero() ? 0 : (a.negative ? -1 : 1);
    const int sb = b.numerator.is_zero() ? 0 : (b.negative ? -1 : 1);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    const int c = compare(a.numerator * b.denominator, b.numerator * a.denominator);
    return sa < 0 ? -c : c;
}

WideFraction reduced(const WideFraction& f) {
    WideFraction out;
    // Zero becomes the default-constructed value.
    if (f.numerator.is_zero()) return out;
    const WideInt g = gcd(f.numerator, f.denominator);
    out.negative = f.negative;
    // Skips both divisions when the parts share no factor.
    if (g == WideInt(1)) {
        out.numerator = f.numerator;
        out.denominator = f.denominator;
    } else {
        out.numerator = f.numerator / g;
        out.denominator = f.denominator / g;
    }
    return out;
}

double to_float(const WideFraction& f) {
    // Reducing first keeps the parts as small as they can be before `to_double`.
    const WideFraction r = reduced(f);
    const double v = r.numerator.to_double() / r.denominator.to_double();
    return r.negative ? -v : v;
}

namespace {

std::optional<Fraction> fitting(const WideFraction& r) {
    // Expects reduced input: the denominator must fit a positive int64, and the numerator may
    // reach one past INT64_MAX only when negative.
    if (!r.denominator.fits_u64() || r.denominator.low64() > INT64_MAX_U) return std::nullopt;
    if (!r.numerator.fits_u64()) return std::nullopt;
    const std::uint64_t n = r.numerator.low64();
    if (n > INT64_MAX_U + (r.negative ? 1 : 0)) return std::nullopt;
    return Fraction::raw(with_sign(n, r.negative), static_cast<std::int64_t>(r.denominator.low64()));
}

}  // namespace

std::optional<Fraction> to_fraction(const WideFraction& f) { return fitting(reduced(f)); }

WideFraction limit_denominator(const WideFraction& f, std::int64_t max_denominator) {
    // A bound below 1 is treated as 1.
    const std::int64_t bound = max_denominator < 1 ? 1 : max_denominator;
    WideFraction r = reduced(f);
    const WideInt m(static_cast<std::uint64_t>(bound));
    if (r.denominator <= m) return r;
    // x comes from the reduced parts and is used only to choose between the two final candidates.
    const double x = r.numerator.to_double() / r.denominator.to_double();
    WideFraction out;
    // A spare top bit is needed because intermediates can reach twice max(n, d), so 128-bit steps
    // cannot wrap here.
    if (r.numerator.bit_width() < 127 && r.denominator.bit_width() < 127) {
        // Native 128-bit steps where nothing can pass 2^128.
        auto [p, q] = nearest_with_bound<U128>(r.numerator.low128(), r.denominator.low128(), U128(bound), x);
        out.numerator = WideInt::from_u128(p);
        out.denominator = WideInt::from_u128(q);
    } else {
        auto [p, q] = nearest_with_bound<WideInt>(r.numerator, r.denominator, m, x);
        out.numerator = std::move(p);
        out.denominator = std::move(q);
    }
    // The sign is dropped when the result is zero.
    out.negative = r.negative && !out.numerator.is_zero();
    return out;
}

Fraction limit_denominator(const Fraction& f, std::int64_t max_denominator) {
    const std::int64_t bound = max_denominator < 1 ? 1 : max_denominator;
    // Values already within the bound return unchanged; zero is checked after, and negative
    // denominators fall through to the magnitude path.
    if (f.denominator <= bound && f.denominator > 0) return f;
    if (f.denominator == 0) fail_check("denominator == 0");
    // Work on the magnitude so a negative value gets the mirror image of the
    // positive one (truncating steps on negatives can stop at an over-bound value).
    const bool negative = f.numerator < 0;
    // The error is measured against the magnitude, matching the unsigned work below.
    const double x = std::fabs(to_float(f));
    auto [p, q] = nearest_with_bound<std::uint64_t>(magnitude(f.numerator), magnitude(f.denominator),
                                                    static_cast<std::uint64_t>(bound), x);
    // Convergents and semiconvergents are in lowest terms (neighbours differ by a
    // determinant of ±1), and q <= bound, so the pair is already a Fraction's own form.
    return Fraction::raw(with_sign(p, negative), static_cast<std::int64_t>(q));
}

// ---------------------------------------------------------------------------
// Exact

Exact::Exact(const WideFraction& w) : wide_(std::make_shared<const WideFraction>(w)) {}

int compare(const Exact& a, const Exact& b) {
    // Two small values use the 64-bit comparison; otherwise both are compared through `wide()`.
    if (a.is_small() && b.is_small()) return compare(a.small_, b.small_);
    return compare(a.wide(), b.wide());
}

Exact limit_denominator(const Exact& v, std::int64_t max_denominator) {
    // A small input stays on the 64-bit path.
    if (v.is_small()) return limit_denominator(v.small(), max_denominator);
    const WideFraction r = limit_denominator(*v.wide_, max_denominator);
    // A wide result is returned as a `Fraction` whenever it fits.
    if (auto f = fitting(r)) return *f;
    return Exact(r);
}

std::optional<Fraction> to_fraction(const Exact& v) {
    if (v.is_small()) return v.small();
    return to_fraction(*v.wide_);
}

double to_float(const Exact& v) { return v.is_small() ? to_float(v.small()) : to_float(*v.wide_); }

Fraction nearest_fraction(const Exact& v) {
    if (auto f = to_fraction(v)) return *f;
    // Where no exact `Fraction` exists, the value is rebuilt from its rounded double.
    return from_float(to_float(v));
}

}  // namespace qs
