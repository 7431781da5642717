#pragma once

class QLineEdit;

namespace viewer {

// Channel numbers per line of the channel list's tooltip.
inline constexpr int kChannelsPerTipLine = 32;

// Gives the channel-list field a tooltip of its whole text, in lines of kChannelsPerTipLine
// numbers, when the text is wider than the field can show; no tooltip when it fits.
void SetChannelListTip(QLineEdit& field);

}  // namespace viewer
