/* Dialog templates of the control kit; included by C++ code and by resource scripts. */
#ifndef VQ_PANEL_TEMPLATES_H
#define VQ_PANEL_TEMPLATES_H

/* The combo box's popup list: placed and sized when it opens. */
#define IDD_COMBO_LIST 144

#endif
