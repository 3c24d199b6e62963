// The M2 image and model-file builders of the M2 tests, for audits of models.
#include "m2/m2_fixtures.cpp"
#include "m2/model_files_fixtures.cpp"
