// The CASC storage builder of the storage tests, for models on a CASC client.
#include "casc/storage_builder.cpp"
