// input.h: the library's keyboard, mouse and pad state and the waits built on it.
//
// Keys live in a 256-entry table in DirectInput scan-code numbering (Escape 1). The table
// follows the device, not the message queue: an SDL event watch updates it the moment SDL takes
// an event from the system (or a test pushes one), so a key pressed and released between two
// reads is seen as released, as a polled keyboard would see it. Pads are polled through SDL's
// joystick layer; the mouse counts only over the client area of the active window.
#pragma once

namespace input {

int Init();       // after the window is open
void Shutdown();  // before the window closes

// 1 while the key is down, else 0. Reads the state anew (one pump turn) at most once per
// millisecond; waits first while the window is inactive.
int TestKey(int keyCode);

// What counts as pressed now: the lowest key code that is down (skipping Caps Lock, Kana and
// Kanji), else -1 for a pad button or direction, else -1 for a mouse button over the client
// area of the active window, else 0.
int AnyInputDown();

// Both phases: everything released first, then a fresh press. Its code (-1 for pad or mouse),
// or 0 when the run ended during the wait.
int WaitForKey();

}  // namespace input
