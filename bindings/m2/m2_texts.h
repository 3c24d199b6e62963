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

namespace ostrel_py::m2_texts {

// Field docstrings that point at tables of the documentation.
inline constexpr const char* attachment_id =
    "Attachment slot (the attachment id table at " OSTREL_M2_DOC_PAGE "#Attachments lists them).";
inline constexpr const char* particle_flags =
    "Emitter flags; see the particle flag table at " OSTREL_M2_DOC_PAGE "#Particle_emitters.";
inline constexpr const char* particle_blending_type =
    "Blend mode; see the blending-type table at " OSTREL_M2_DOC_PAGE "#Particle_emitters.";
inline constexpr const char* center_bone_index =
    "The bone nearest the submesh center; the public format documentation says nothing more about it.";

}  // namespace ostrel_py::m2_texts
