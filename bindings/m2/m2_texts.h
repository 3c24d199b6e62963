#pragma once
// The texts of the M2 face that point outside it: the public documentation
// pages the class docstrings cite, and the field docstrings that refer to
// tables there. Chosen once here; every docstring that needs one is built
// from these by literal concatenation.

// Documentation pages.
#define OSTREL_M2_DOC_PAGE "https://wowdev.wiki/M2"
#define OSTREL_M2_SKIN_DOC_PAGE "https://wowdev.wiki/M2/.skin"
#define OSTREL_M2_SKEL_DOC_PAGE "https://wowdev.wiki/M2/.skel"
#define OSTREL_M2_BONE_DOC_PAGE "https://wowdev.wiki/M2/.bone"
#define OSTREL_M2_CHUNKED_DOC_PAGE "https://wowdev.wiki/M2#Chunks"

// The citation sentences that end class docstrings.
#define OSTREL_M2_CITATION "See " OSTREL_M2_DOC_PAGE "."
#define OSTREL_M2_SKIN_CITATION "See " OSTREL_M2_SKIN_DOC_PAGE "."
#define OSTREL_M2_SKEL_CITATION "See " OSTREL_M2_SKEL_DOC_PAGE "."
#define OSTREL_M2_CHUNKED_CITATION "See " OSTREL_M2_CHUNKED_DOC_PAGE "."

// The name of the community documentation, where a docstring quotes it.
#define OSTREL_M2_DOCS_NAME "wowdev.wiki"

namespace ostrel_py::m2_texts {

// Field docstrings that point at tables of the documentation.
inline constexpr const char* attachment_id =
    "Attachment slot (the attachment id table at " OSTREL_M2_DOC_PAGE "#Attachments lists them).";
inline constexpr const char* particle_flags =
    "Emitter flags; see the particle flag table at " OSTREL_M2_DOC_PAGE "#Particle_emitters.";
inline constexpr const char* particle_blending_type =
    "Blend mode; see the blending-type table at " OSTREL_M2_DOC_PAGE "#Particle_emitters.";
inline constexpr const char* particle_geoset_data =
    "Particle geoset data (PGD1), one geoset per emitter (" OSTREL_M2_DOCS_NAME
    " dates it to the 1.13.2.30172 classic build \u2014 the 8.2.0 retail era).";
inline constexpr const char* inline_phys =
    "Inline physics (PFDC): a whole .phys image plus alignment padding, kept verbatim (structured PHYS is a "
    "follow-up milestone). " OSTREL_M2_DOCS_NAME
    " dates it to the 9.0.1 alpha, but 8.3.7 shipped mid-alpha with the backport \u2014 31 item M2s in the fleet "
    "client carry it.";
inline constexpr const char* light_details =
    "Per-light detail overrides (DETL), kept verbatim: real 9.x files carry 16-byte records where " OSTREL_M2_DOCS_NAME
    " documents 12 (see M2LightDetail for the known half).";
inline constexpr const char* center_bone_index =
    "The bone nearest the submesh center; the public format documentation says nothing more about it.";

}  // namespace ostrel_py::m2_texts
