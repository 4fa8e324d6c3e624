// The data functions (dataCheckVariables, dataCopyObject, dataWriteObject,
// dataWriteObjectWithDialog, dataReadObject, dataReadXMLObject,
// dataWriteXMLObject, dataReadObjectWithDialog, simpleCrossover), on the
// binary object files and crossover of lang/archive/genetic.h and the XML
// archives of lang/archive/xml.h.
#pragma once

struct zaNamespace;

// Registers the data functions, in their fixed order, into `internalFunctions`.
void zaInitDataFuncs(zaNamespace *internalFunctions);
