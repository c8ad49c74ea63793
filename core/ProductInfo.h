#pragma once

/** The manager's own name and version, as the window, the log and the service see them. */
namespace ProductInfo
{
static constexpr const char* applicationName = "MistFold License Manager";
static constexpr const char* applicationVersion = "2.0.0";
} // namespace ProductInfo
