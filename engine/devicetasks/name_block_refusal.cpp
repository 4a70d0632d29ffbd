/*
 * Turns a rename refusal into its log text: each fault kind picks its own sentence and fills in
 * the refusal's two numbers as decimal text wherever that fault uses them.
 */
#include "engine/devicetasks/name_block_refusal.h"

namespace HomePlugAvTasks {

std::string describe(const NameBlockRefusal& refusal)
{
    const std::string first = std::to_string(refusal.first);
    const std::string second = std::to_string(refusal.second);
    switch (refusal.fault) {
    case NameBlockFault::lengthFieldMismatch:
        return "block length field " + first + " does not match the " + second + " bytes read";
    case NameBlockFault::notAnImageChain:
        return "module 0x7002 is not a valid image chain";
    case NameBlockFault::wrongImageCount:
        return "module 0x7002 holds " + first + " images instead of 2";
    case NameBlockFault::notAParameterBlock:
        return "second image has type " + first + " and length " + second + " instead of a parameter block";
    }
    // Reached only for a fault value outside the four listed kinds, which yields an empty text.
    return std::string();
}

} // namespace HomePlugAvTasks
