#pragma once
// The HomePlug AV management messages: frame forms, request classes of the Thunder, Panther,
// Gigle and Sigma families, the dispatcher and the reassembling dispatcher.

#include "engine/messages/checksum32.h"
#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/messages/homeplugav/password_key.h"
#include "engine/messages/homeplugav/reassembling_dispatcher.h"
