/* Templates of the gallery. */
#ifndef VQ_GALLERY_IDS_H
#define VQ_GALLERY_IDS_H

#define IDD_GALLERY 1100
#define IDD_GALLERY_SKIN 1101

#endif
