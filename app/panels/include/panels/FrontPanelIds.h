/* Resource and control ids of the front-panel window; included by C++ code and by resource scripts. */
#ifndef VQ_FRONT_PANEL_IDS_H
#define VQ_FRONT_PANEL_IDS_H

/* The front-panel window's template: captionless popup, sized by its skin when it opens. */
#define IDD_FRONT_PANEL 129

#endif
