// The CASC storage builder of the storage tests, for audits on a CASC client.
#include "casc/storage_builder.cpp"
