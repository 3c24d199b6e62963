// The CASC storage builder of the storage tests, for maps on a CASC client.
#include "casc/storage_builder.cpp"
