/*
 * Joins manufacturer and model into one product text, leaving out an empty part.
 */
#include "engine/monitor/product_text.h"

std::string joinedProductText(const std::string& manufacturer, const std::string& model)
{
    if (manufacturer.empty())
        return model;
    if (model.empty())
        return manufacturer;
    return manufacturer + " " + model;
}
