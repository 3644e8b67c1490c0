#include <murvo/runtime/assets.h>

#include <brotli/decode.h>

namespace murvo::runtime {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const
{
    for (const PackagedAsset& asset : m_assets) {
        if (asset.key != key)
            continue;
        std::vector<std::uint8_t> content(asset.size);
        std::size_t decoded_size = content.size();
        // The one-shot decoder refuses to write past the buffer, so a stored
        // stream that is longer than recorded fails instead of overflowing.
        if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded_size, content.data())
                != BROTLI_DECODER_RESULT_SUCCESS
            || decoded_size != asset.size)
            return std::nullopt;
        return content;
    }
    return std::nullopt;
}

} // namespace murvo::runtime
