#pragma once
// Our copies on the clipboard, as the window's thread sees them: the PNG
// being made of the newest picture asked for, and the copy of ours the
// clipboard holds, each named as one state. Plain C++, no toolkit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace plix::qt {

class ClipboardState {
public:
    // The PNG of a picture being made on a worker.
    struct Encoding {
        std::uint64_t ticket = 0;  // its reply's
        std::size_t pixels = 0;    // what its picture's pixels take
        std::uint32_t serial = 0;  // on Wayland, the input event that asked for it; 0: none
    };
    // A copy of ours that the clipboard holds.
    struct Kept {
        std::uint64_t copy = 0;  // its number, new for each copy
        std::size_t bytes = 0;   // its PNG's
    };

    struct Empty {};  // nothing being made, none of ours on the clipboard
    // Encoding: a PNG being made, none of ours on the clipboard.
    // Kept: ours on the clipboard, nothing being made.
    struct Replacing {  // ours on the clipboard while a newer picture's PNG is made
        Encoding encoding;
        Kept kept;
    };
    using State = std::variant<Empty, Encoding, Kept, Replacing>;

    const State& state() const { return state_; }
    const Encoding* encoding() const {
        if (const auto* r = std::get_if<Replacing>(&state_)) return &r->encoding;
        return std::get_if<Encoding>(&state_);
    }
    const Kept* kept() const {
        if (const auto* r = std::get_if<Replacing>(&state_)) return &r->kept;
        return std::get_if<Kept>(&state_);
    }
    // Whether the clipboard holds the copy numbered `copy` of ours.
    bool holds(std::uint64_t copy) const { return kept() && kept()->copy == copy; }
    // What the budget is to hold for the clipboard: our copy's PNG, and the
    // pixels of the picture being encoded.
    std::size_t held() const {
        return (kept() ? kept()->bytes : 0) + (encoding() ? encoding()->pixels : 0);
    }

    // A picture is asked for: its PNG is made in place of any older one's.
    void asked(const Encoding& encoding) { state_ = of(encoding, optional(kept())); }
    // The PNG being made is made, `bytes` long, and goes on the clipboard in
    // place of ours there: its copy's number.
    std::uint64_t made(std::size_t bytes) {
        const Kept copy{++lastCopy_, bytes};
        state_ = of(std::nullopt, copy);
        return copy.copy;
    }
    // The PNG being made could not be: the clipboard stays as it was.
    void failed() { state_ = of(std::nullopt, optional(kept())); }
    // The clipboard dropped the copy numbered `copy` (another copy took its
    // place): nothing when it is not the one of ours it holds.
    void gone(std::uint64_t copy) {
        if (holds(copy)) state_ = of(optional(encoding()), std::nullopt);
    }

private:
    template <typename T>
    static std::optional<T> optional(const T* part) {
        return part ? std::optional<T>(*part) : std::nullopt;
    }
    static State of(const std::optional<Encoding>& encoding, const std::optional<Kept>& kept) {
        if (encoding && kept) return Replacing{*encoding, *kept};
        if (encoding) return *encoding;
        if (kept) return *kept;
        return Empty{};
    }

    State state_;
    std::uint64_t lastCopy_ = 0;
};

}  // namespace plix::qt
