// The packaged assets: content compiled into the executable, stored
// Brotli-compressed and served by the packaged-content scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace murvo::runtime {

struct PackagedAsset {
    std::string_view key; // the asset path, e.g. "/index.html"
    std::span<const std::uint8_t> brotli; // the stored, compressed bytes
    std::size_t size; // the size of the content itself
};

// A read-only table keyed by asset path. It never changes; every lookup
// decompresses into a fresh buffer, so callers own what they get.
class AssetTable {
public:
    explicit constexpr AssetTable(std::span<const PackagedAsset> assets)
        : m_assets(assets)
    {
    }

    // The content of the asset whose key equals `key` exactly (no
    // normalisation: "/" and "index.html" are not "/index.html"). None when
    // there is no such asset, or when its stored bytes do not decompress to
    // exactly its recorded size.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    [[nodiscard]] std::span<const PackagedAsset> assets() const { return m_assets; }

private:
    std::span<const PackagedAsset> m_assets;
};

} // namespace murvo::runtime
