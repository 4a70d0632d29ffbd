#pragma once
// A read-only window on bytes owned elsewhere: where they start and how many there are. Every read
// names its offset and comes back empty unless the whole field lies inside the window, so nothing
// past the end can be read through it. Frames, bus messages and parameter values are read this way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

class ByteView {
public:
    constexpr ByteView() = default;
    constexpr ByteView(const std::uint8_t* bytes, std::size_t length)
        : first(bytes), count(bytes == nullptr ? 0 : length)
    {}
    // Any container of bytes with data() and size(): vectors, arrays, received frames.
    template <typename Bytes,
              typename = std::enable_if_t<
                  std::is_convertible_v<decltype(std::declval<const Bytes&>().data()), const std::uint8_t*> &&
                  std::is_convertible_v<decltype(std::declval<const Bytes&>().size()), std::size_t>>>
    constexpr ByteView(const Bytes& bytes) : ByteView(bytes.data(), bytes.size())
    {}

    constexpr const std::uint8_t* data() const { return first; }
    constexpr std::size_t size() const { return count; }
    constexpr bool empty() const { return count == 0; }

    // True when `length` bytes from `offset` lie inside the view.
    constexpr bool holds(std::size_t offset, std::size_t length) const
    {
        return offset <= count && length <= count - offset;
    }

    std::optional<std::uint8_t> u8(std::size_t offset) const { return narrow<std::uint8_t>(bigEndian(offset, 1)); }
    std::optional<std::uint16_t> u16be(std::size_t offset) const { return narrow<std::uint16_t>(bigEndian(offset, 2)); }
    std::optional<std::uint16_t> u16le(std::size_t offset) const
    {
        return narrow<std::uint16_t>(littleEndian(offset, 2));
    }
    std::optional<std::uint32_t> u32be(std::size_t offset) const { return narrow<std::uint32_t>(bigEndian(offset, 4)); }
    std::optional<std::uint32_t> u32le(std::size_t offset) const
    {
        return narrow<std::uint32_t>(littleEndian(offset, 4));
    }
    std::optional<std::uint64_t> u64be(std::size_t offset) const { return bigEndian(offset, 8); }
    std::optional<std::uint64_t> u64le(std::size_t offset) const { return littleEndian(offset, 8); }

    // The `length` bytes from `offset`, or nothing when they do not lie inside the view.
    std::optional<ByteView> sub(std::size_t offset, std::size_t length) const
    {
        if (!holds(offset, length))
            return std::nullopt;
        return ByteView(first + offset, length);
    }
    // The bytes from `offset` to the end; an empty view when `offset` lies past the end.
    ByteView tail(std::size_t offset) const
    {
        return offset <= count ? ByteView(first + offset, count - offset) : ByteView();
    }

private:
    std::optional<std::uint64_t> bigEndian(std::size_t offset, std::size_t width) const
    {
        if (!holds(offset, width))
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index)
            value = value << 8 | first[offset + index];
        return value;
    }
    std::optional<std::uint64_t> littleEndian(std::size_t offset, std::size_t width) const
    {
        if (!holds(offset, width))
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t index = width; index > 0; --index)
            value = value << 8 | first[offset + index - 1];
        return value;
    }
    template <typename Field>
    static std::optional<Field> narrow(std::optional<std::uint64_t> value)
    {
        if (!value)
            return std::nullopt;
        return static_cast<Field>(*value);
    }

    const std::uint8_t* first = nullptr;
    std::size_t count = 0;
};
