#pragma once
// The product text of adapters that report manufacturer and model separately.

#include <string>

// The two parts with one space between them; an empty part is left out, so that two empty parts give an empty
// product text rather than a single space.
std::string joinedProductText(const std::string& manufacturer, const std::string& model);
