#pragma once

class QKeyEvent;

namespace veltrona {

// The window offers every key as a shortcut override before it delivers the press, and delivers
// the press to whatever has the focus by then. A handler that acts at the override stage and moves
// the focus would let the same key reach the newly focused widget (a Tab typed into the message,
// a line break after Return). Claiming the override consumes the press that follows it, wherever
// that press is delivered; any other key ends the claim.
void claimKeyPress(const QKeyEvent& shortcutOverride);

}  // namespace veltrona
