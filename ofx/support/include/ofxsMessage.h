// Message kinds and replies of the C++ support layer.
#pragma once

namespace OFX {
namespace Message {
enum MessageTypeEnum { eMessageFatal, eMessageError, eMessageMessage, eMessageWarning, eMessageLog, eMessageQuestion };
enum MessageReplyEnum { eMessageReplyOK, eMessageReplyYes, eMessageReplyNo, eMessageReplyFailed };
}  // namespace Message
}  // namespace OFX
