// The output buffer of the renderer and of whoever takes its text in parts.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

namespace qs {

// A growing byte buffer whose small appends stay inline (std::string's do not).
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer(TextBuffer&& other) noexcept { swap(other); }
    TextBuffer& operator=(TextBuffer&& other) noexcept {
        swap(other);
        return *this;
    }
    ~TextBuffer() { std::free(begin_); }

    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const { return end_ == begin_; }
    const char* data() const { return begin_; }
    std::string_view view() const { return {begin_, size()}; }
    void clear() { end_ = begin_; }
    void reserve(std::size_t n) {
        if (n > static_cast<std::size_t>(cap_ - begin_)) reallocate(n);
    }
    std::size_t capacity() const { return static_cast<std::size_t>(cap_ - begin_); }
    // Gives back the room beyond the text (the allocator shrinks a block in place).
    void shrink_to_fit() {
        if (end_ == cap_ || begin_ == nullptr) return;
        const std::size_t used = size();
        if (used == 0) {
            *this = TextBuffer();
            return;
        }
        if (char* p = static_cast<char*>(std::realloc(begin_, used))) {
            begin_ = p;
            end_ = cap_ = p + used;
        }
    }

    // Room for n more bytes; write into it, then commit the end of what was written.
    char* grow(std::size_t n) {
        if (n > static_cast<std::size_t>(cap_ - end_)) [[unlikely]] reallocate(size() + n);
        return end_;
    }
    void commit(char* new_end) { end_ = new_end; }

    void append(const char* s, std::size_t n) {
        if (n == 0) return;  // an empty buffer's storage may be null, and memcpy must not see it
        char* p = grow(n);
        std::memcpy(p, s, n);
        end_ = p + n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    void push_back(char c) {
        char* p = grow(1);
        *p = c;
        end_ = p + 1;
    }

private:
    void swap(TextBuffer& o) noexcept {
        std::swap(begin_, o.begin_);
        std::swap(end_, o.end_);
        std::swap(cap_, o.cap_);
    }
    // Out of line and cold, so that the appends around it stay small enough to inline.
    [[gnu::noinline, gnu::cold]] void reallocate(std::size_t want) {
        std::size_t cap = static_cast<std::size_t>(cap_ - begin_);
        std::size_t next = cap < 256 ? 256 : cap * 2;
        if (next < want) next = want;
        std::size_t used = size();
        if (used == 0 && begin_ != nullptr) {  // nothing to carry over: no copy of the old room
            std::free(begin_);
            begin_ = end_ = cap_ = nullptr;
        }
        char* p = static_cast<char*>(std::realloc(begin_, next));
        if (p == nullptr) throw std::bad_alloc();
        begin_ = p;
        end_ = p + used;
        cap_ = p + next;
    }

    char* begin_ = nullptr;
    char* end_ = nullptr;
    char* cap_ = nullptr;
};

// Emptied buffers kept by each thread for its next page. A page's parts are allocated
// and let go on every call, and memory the allocator hands back to the system has to be
// faulted in again: a hundred page faults for a small page, a few hundred for a real
// chart's. At most SPARE_BYTES of room is kept per thread.
inline constexpr std::size_t SPARE_BYTES = std::size_t{2} << 20;

struct SpareBuffers {
    TextBuffer kept[8];
    std::size_t count = 0;
    std::size_t bytes = 0;
};

inline SpareBuffers& spare_buffers() {
    thread_local SpareBuffers spares;
    return spares;
}

// An empty buffer with room for at least n bytes, kept or new.
inline TextBuffer take_buffer(std::size_t n) {
    SpareBuffers& s = spare_buffers();
    TextBuffer b;
    for (std::size_t i = s.count; i-- > 0;) {
        if (s.kept[i].capacity() < n) continue;
        b = std::move(s.kept[i]);
        s.bytes -= b.capacity();
        s.kept[i] = std::move(s.kept[--s.count]);
        return b;
    }
    b.reserve(n);
    return b;
}

// Keeps the buffer's room for a later take_buffer when there is space, else frees it.
inline void give_buffer(TextBuffer&& b) {
    SpareBuffers& s = spare_buffers();
    TextBuffer gone = std::move(b);
    if (gone.capacity() == 0 || s.count == std::size(s.kept) || s.bytes + gone.capacity() > SPARE_BYTES) return;
    gone.clear();
    s.bytes += gone.capacity();
    s.kept[s.count++] = std::move(gone);
}

}  // namespace qs
