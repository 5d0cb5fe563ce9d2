// Exact arithmetic beyond 64 bits, for values that are rounded anyway.
//
// `Exact` computes with 64-bit fractions while every step fits (normalised 64-bit
// arithmetic is then exact) and moves to wide fractions at the first step that would
// leave 64 bits, so the common case costs what plain fractions cost. Rounding an
// `Exact` with `limit_denominator` gives what unbounded integers would give; the
// result comes back to 64 bits whenever it fits there (see the rule in fraction.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "fraction/fraction.h"

namespace qs {

// Unsigned integer of up to 1024 bits. Operations cost in proportion to the limbs in
// use; the values the timing rules form stay far below the capacity, and passing it
// is a failed internal check.
class WideInt {
public:
    static constexpr int CAPACITY = 16;  // limbs of 64 bits

    WideInt() = default;
    WideInt(std::uint64_t v) : size_(v != 0 ? 1 : 0) { limb_[0] = v; }  // NOLINT: a widening
    // Copies only the limbs in use (the others are never read).
    WideInt(const WideInt& o) : size_(o.size_) { copy_limbs(o); }
    WideInt& operator=(const WideInt& o) {
        size_ = o.size_;
        copy_limbs(o);
        return *this;
    }
    static WideInt from_u128(U128 v);

    bool is_zero() const { return size_ == 0; }
    int bit_width() const;
    bool fits_u64() const { return size_ <= 1; }
    bool fits_u128() const { return size_ <= 2; }
    std::uint64_t low64() const { return size_ > 0 ? limb_[0] : 0; }
    U128 low128() const;
    // Nearest double, ties to even (infinity beyond the double range).
    double to_double() const;

    friend int compare(const WideInt& a, const WideInt& b);
    friend bool operator==(const WideInt& a, const WideInt& b) { return compare(a, b) == 0; }
    friend bool operator<(const WideInt& a, const WideInt& b) { return compare(a, b) < 0; }
    friend bool operator>(const WideInt& a, const WideInt& b) { return compare(a, b) > 0; }
    friend bool operator<=(const WideInt& a, const WideInt& b) { return compare(a, b) <= 0; }
    friend bool operator>=(const WideInt& a, const WideInt& b) { return compare(a, b) >= 0; }
    friend WideInt operator+(const WideInt& a, const WideInt& b);
    // a - b for a >= b (a failed check otherwise).
    friend WideInt operator-(const WideInt& a, const WideInt& b);
    friend WideInt operator*(const WideInt& a, const WideInt& b);
    // Quotient and remainder; a zero divisor fails with "denominator == 0".
    friend void divmod(const WideInt& a, const WideInt& b, WideInt& quotient, WideInt& remainder);
    friend WideInt operator/(const WideInt& a, const WideInt& b);
    friend WideInt gcd(WideInt a, WideInt b);

private:
    void copy_limbs(const WideInt& o) {
        for (int i = 0; i < o.size_; ++i) limb_[i] = o.limb_[i];
    }
    void trim();
    std::uint64_t limb_[CAPACITY];  // limbs [0, size_) hold the value, least significant first
    int size_ = 0;
};

// Exact rational of wide integers: a sign and two magnitudes, the denominator never
// zero. Arithmetic does not reduce (it only multiplies and adds); `reduced` does.
struct WideFraction {
    bool negative = false;
    WideInt numerator;
    WideInt denominator = 1;

    WideFraction() = default;
    WideFraction(const Fraction& f);  // NOLINT: a widening
};

WideFraction operator+(const WideFraction& a, const WideFraction& b);
WideFraction operator-(const WideFraction& a, const WideFraction& b);
WideFraction operator*(const WideFraction& a, const WideFraction& b);
// A zero divisor fails with "denominator == 0".
WideFraction operator/(const WideFraction& a, const WideFraction& b);
WideFraction operator-(const WideFraction& a);
int compare(const WideFraction& a, const WideFraction& b);

// Lowest terms, zero as 0/1.
WideFraction reduced(const WideFraction& f);
// As to_float of a Fraction: the reduced numerator over the reduced denominator, each
// first taken to the nearest double.
double to_float(const WideFraction& f);
// The value as a Fraction, when its reduced form fits 64 bits.
std::optional<Fraction> to_fraction(const WideFraction& f);
// The same steps as limit_denominator of a Fraction, over wide integers; reduced.
WideFraction limit_denominator(const WideFraction& f, std::int64_t max_denominator);

// A value formed from fractions without ever wrapping: 64-bit while every step fits,
// wide from the first one that does not.
class Exact {
public:
    Exact() = default;
    Exact(const Fraction& f) : small_(f) {}  // NOLINT: a widening
    explicit Exact(const WideFraction& w);

    bool is_small() const { return !wide_; }
    // The 64-bit value; only for is_small().
    const Fraction& small() const { return small_; }
    WideFraction wide() const { return wide_ ? *wide_ : WideFraction(small_); }

    // 64-bit while the step fits (inline: it is most of a drawing's arithmetic), else wide.
    friend Exact operator+(const Exact& a, const Exact& b) {
        if (a.is_small() && b.is_small()) {
            if (auto r = checked_add(a.small_, b.small_)) return *r;
        }
        return Exact(a.wide() + b.wide());
    }
    friend Exact operator-(const Exact& a, const Exact& b) {
        if (a.is_small() && b.is_small()) {
            if (auto r = checked_sub(a.small_, b.small_)) return *r;
        }
        return Exact(a.wide() - b.wide());
    }
    friend Exact operator*(const Exact& a, const Exact& b) {
        if (a.is_small() && b.is_small()) {
            if (auto r = checked_mul(a.small_, b.small_)) return *r;
        }
        return Exact(a.wide() * b.wide());
    }
    friend Exact operator/(const Exact& a, const Exact& b) {
        if (a.is_small() && b.is_small()) {
            if (auto r = checked_div(a.small_, b.small_)) return *r;
        }
        return Exact(a.wide() / b.wide());
    }
    friend int compare(const Exact& a, const Exact& b);
    friend Exact limit_denominator(const Exact& v, std::int64_t max_denominator);
    friend std::optional<Fraction> to_fraction(const Exact& v);
    friend double to_float(const Exact& v);

private:
    Fraction small_;
    std::shared_ptr<const WideFraction> wide_;  // set when the value left 64 bits
};

int compare(const Exact& a, const Exact& b);
// Rounded with the limit_denominator steps; back in 64 bits whenever the result fits.
Exact limit_denominator(const Exact& v, std::int64_t max_denominator);
// The exact value as a Fraction, when its reduced form fits 64 bits.
std::optional<Fraction> to_fraction(const Exact& v);
double to_float(const Exact& v);
// The value when it fits a Fraction, else the fraction from_float gives for its
// nearest double (far out, the 64-bit limit): for places that must put something
// somewhere and cannot refuse, like the drawing.
Fraction nearest_fraction(const Exact& v);

}  // namespace qs
