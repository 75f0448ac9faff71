#pragma once

#include <QString>

class QWidget;

// The kind of a toast: its stripe and badge colour and glyph.
enum ToastKind { ToastInfo = 0, ToastSuccess = 1, ToastWarning = 2, ToastError = 3 };

// Transient notifications that slide in at the bottom-right corner of the
// host's window and stack upward; one stack per process, GUI thread only.

// A timed toast, gone after max(ms, 1200) ms. At most four stay: the oldest
// goes at once when a fifth arrives.
void showToast(QWidget* host, const QString& text, int kind = ToastInfo, int ms = 2800);
// A sticky information toast; returns its id (consumed even when nothing shows).
int beginToast(QWidget* host, const QString& text);
void updateToast(int id, const QString& text);
// Final text (empty keeps the old one) and stripe colour; leaves 2200 ms later.
void finishToast(int id, const QString& text, int kind);
