#pragma once
// The controller channel: jobs post top-level messages to the GUI thread through it.

#include "mirrel/app/channel.hpp"

namespace mirrel::app {

struct Message;  // mirrel/app/message.hpp

using ControllerSender = ChannelSender<Message>;
using ControllerReceiver = ChannelReceiver<Message>;

}  // namespace mirrel::app
