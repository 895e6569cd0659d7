#include "About.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(About, CDialogEx)

} // namespace Vorq
