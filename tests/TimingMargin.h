#pragma once

/** How many times slower than released code a test build runs: sanitized builds do everything
    several times over, so the margins of checks on elapsed time grow with them. */
#if defined(__SANITIZE_ADDRESS__)
constexpr double testSlowness = 4.0;
#else
constexpr double testSlowness = 1.0;
#endif
