#pragma once
// How a link between two adapters is drawn: its colour and line width follow its rate.

#include <optional>
#include <string>

struct LinkStyle {
    std::string colour; // "#rrggbb"
    double width = 1.5; // pixels (points in DOT)
};

// The slower direction decides: red below 20 Mbit/s, amber below 50, yellow-green below 100, green from 100;
// grey when no rate is known. Wider for faster links.
LinkStyle linkStyle(const std::optional<double>& tx, const std::optional<double>& rx);

// "tx 105 rx 91.9": the rates in Mbit/s with at most one decimal, "?" for an unknown one.
std::string rateLabel(const std::optional<double>& tx, const std::optional<double>& rx);
