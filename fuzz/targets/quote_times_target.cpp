#include "fuzz/targets/targets.h"

#include "workspace/core/trading_quotes/quote_time.h"

#include <string_view>

namespace velk::fuzz {

int quoteTimes(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<qint64> micros = trading::parseQuoteTimeMicros(text)) {
        // Every accepted time has a date of four digits: years 0000 to 9999,
        // give or take a day of offsets.
        constexpr qint64 dayMicros = 86'400'000'000LL;
        require(*micros >= -62'167'219'200'000'000LL - 2 * dayMicros && *micros < 253'402'300'800'000'000LL + 2 * dayMicros,
                "a quote time outside years 0000 to 9999");
        // Freshness is counted without overflow from any time.
        trading::quoteIsFresh(*micros, 1'767'225'600'000);
    }
    return 0;
}

} // namespace velk::fuzz
