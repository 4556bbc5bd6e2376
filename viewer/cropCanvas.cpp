#include "viewer/cropCanvas.h"

namespace kelvara {

cropCanvas::cropCanvas(QWidget* window) : QWidget(window)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace kelvara
