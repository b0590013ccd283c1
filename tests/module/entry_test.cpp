// The module's entry points, its class factory and the extension object's interfaces,
// reached as a shell reaches them: LoadLibraryA, DllGetClassObject, COM.
#include <objbase.h>
#include <oleidl.h>

#include "tests/module/harness.h"

namespace bstest {
namespace {

// {00000000-1111-2222-3333-444444444444}: a class the module does not serve.
const CLSID kOtherClsid = {0x00000000, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};

// GoogleTest builds a new fixture for each test, so each test body works on its own LoadedModule.
// The interface pointers that a body holds in locals are released when the body ends, before the
// fixture's member frees the library.
class ModuleTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the bodies call through the two
  // function pointers without checking them for null.
  void SetUp() override { ASSERT_TRUE(module.ok()) << "cannot load " << ModulePath(); }
  LoadedModule module;
};

// Runs each row as a fresh request and checks that a refusal gives CLASS_E_CLASSNOTAVAILABLE both
// for a foreign class and for an interface the factory lacks. E_NOINTERFACE is not the code
// expected here, although the factory's own QueryInterface uses it.
TEST_F(ModuleTest, GetClassObjectAnswersTheFactoryOnlyForItsClass) {
  struct Case {
    const char *what;
    const CLSID *clsid;
    const IID *iid;
    HRESULT expected;
  } cases[] = {
      {"IClassFactory", &kModuleClsid, &IID_IClassFactory, S_OK},
      {"IUnknown", &kModuleClsid, &IID_IUnknown, S_OK},
      {"IShellFolder from the factory", &kModuleClsid, &IID_IShellFolder, CLASS_E_CLASSNOTAVAILABLE},
      {"IDataObject from the factory", &kModuleClsid, &IID_IDataObject, CLASS_E_CLASSNOTAVAILABLE},
      {"another class", &kOtherClsid, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case &c : cases) {
    // The pointer starts out non-null, so the null expected after a refusal must have been written
    // by the call.
    void *pv = reinterpret_cast<void *>(1);
    EXPECT_EQ(module.getClassObject(*c.clsid, *c.iid, &pv), c.expected) << c.what;
    if (c.expected == S_OK) {
      ASSERT_NE(pv, nullptr) << c.what;
      // Every COM interface begins with the IUnknown methods, so Release can be called through
      // this cast whichever interface was asked for. A result of 0 means the factory is gone,
      // which the canUnloadNow check below depends on.
      EXPECT_EQ(static_cast<IUnknown *>(pv)->Release(), 0u) << c.what << ": the caller holds the only reference";
    } else {
      EXPECT_EQ(pv, nullptr) << c.what;
    }
    EXPECT_EQ(module.canUnloadNow(), S_OK) << c.what << ": nothing left alive";
  }
}

// Walks through the states one at a time: nothing alive, only a factory, only an extension object,
// then nothing again. Each kind of object must be able to hold the module on its own.
TEST_F(ModuleTest, CanUnloadNowFollowsTheLiveObjects) {
  EXPECT_EQ(module.canUnloadNow(), S_OK);
  Ref<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(kModuleClsid, IID_IClassFactory, factory.outVoid()), S_OK);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "a class factory is alive";

  Ref<IShellFolder> folder;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellFolder, folder.outVoid()), S_OK);
  // The factory goes first, so that the S_FALSE that follows can only come from the folder object.
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "an extension object is alive";

  // A lock on the server does not keep the module loaded.
  ASSERT_EQ(module.getClassObject(kModuleClsid, IID_IClassFactory, factory.outVoid()), S_OK);
  // No LockServer(FALSE) follows. The lock is still outstanding when the last check expects S_OK,
  // which is how the test shows that it does not count.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  folder.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK);
}

// Covers the two different refusals of CreateInstance: E_NOINTERFACE for IShellPropSheetExt and
// CLASS_E_CLASSNOTAVAILABLE for the other refused rows. IUnknown, IShellIcon and IDropTarget are
// refused here, yet an existing extension object answers all three through QueryInterface.
TEST_F(ModuleTest, CreateInstanceAcceptsTheShellExtensionInterfacesOnly) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(kModuleClsid, IID_IClassFactory, factory.outVoid()), S_OK);
  struct Case {
    const char *what;
    const IID *iid;
    HRESULT expected;
  } cases[] = {
      {"IShellFolder", &IID_IShellFolder, S_OK},
      {"IShellExtInit", &IID_IShellExtInit, S_OK},
      {"IContextMenu", &IID_IContextMenu, S_OK},
      {"IExtractIconA", &IID_IExtractIconA, S_OK},
      {"IPersistFile", &IID_IPersistFile, S_OK},
      {"IPersistFolder", &IID_IPersistFolder, S_OK},
      {"IShellPropSheetExt", &IID_IShellPropSheetExt, E_NOINTERFACE},
      {"IUnknown", &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {"IShellIcon", &IID_IShellIcon, CLASS_E_CLASSNOTAVAILABLE},
      {"IDropTarget", &IID_IDropTarget, CLASS_E_CLASSNOTAVAILABLE},
      {"IDataObject", &IID_IDataObject, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case &c : cases) {
    void *pv = reinterpret_cast<void *>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.iid, &pv), c.expected) << c.what;
    if (c.expected == S_OK) {
      ASSERT_NE(pv, nullptr) << c.what;
      EXPECT_EQ(static_cast<IUnknown *>(pv)->Release(), 0u) << c.what;
    } else {
      EXPECT_EQ(pv, nullptr) << c.what;
    }
  }
  // The factory counts as a live object itself, so it has to be released before the module can
  // report S_OK. After that, an S_FALSE would point to an object left over from one of the rows.
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK) << "refused creations leave no object alive";
}

TEST_F(ModuleTest, CreateInstanceRefusesAggregation) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(kModuleClsid, IID_IClassFactory, factory.outVoid()), S_OK);
  Ref<IShellFolder> outer;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellFolder, outer.outVoid()), S_OK);
  void *pv = reinterpret_cast<void *>(1);
  // The interface asked for is one that CreateInstance accepts, so the outer object is the only
  // reason left for the refusal.
  EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IShellFolder, &pv), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(pv, nullptr);
}

TEST_F(ModuleTest, FactoryAnswersIUnknownAndIClassFactoryOnly) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(kModuleClsid, IID_IClassFactory, factory.outVoid()), S_OK);
  Ref<IUnknown> unknown;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, unknown.outVoid()), S_OK);
  // Both interfaces share one address, so the factory has a single interface table as far as a
  // caller can tell.
  EXPECT_EQ(static_cast<void *>(unknown.get()), static_cast<void *>(factory.get()));
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(factory->QueryInterface(IID_IShellFolder, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  // One reference came from getClassObject and one is held by "unknown"; the refused query added
  // none. AddRef therefore gives 3, and the Release after it gives 2.
  EXPECT_EQ(factory->AddRef(), 3u);
  EXPECT_EQ(factory->Release(), 2u);
}

// Every interface of the extension object, the way QueryInterface names them.
struct InterfaceCase {
  const char *what;
  const IID *iid;
};
// IDropTarget is left out on purpose: a query for it returns a separate object, which would break
// the identity check made with this table. IUnknown is left out because it is the identity the
// entries are compared by.
const InterfaceCase kOwnInterfaces[] = {
    {"IContextMenu", &IID_IContextMenu},     {"IShellExtInit", &IID_IShellExtInit},
    {"IPersistFile", &IID_IPersistFile},     {"IExtractIconA", &IID_IExtractIconA},
    {"IPersistFolder", &IID_IPersistFolder}, {"IShellFolder", &IID_IShellFolder},
    {"IShellIcon", &IID_IShellIcon},
};

// Checks the COM rules of identity and symmetry: from each interface, IUnknown must lead to the
// same pointer, and each of the seven must be reachable from each of the seven, 49 queries in all.
TEST_F(ModuleTest, OneIdentityAndOneCountAcrossTheSevenInterfaces) {
  Ref<IShellExtInit> init;
  ASSERT_EQ(module.Create(IID_IShellExtInit, init.outVoid()), S_OK);
  for (const InterfaceCase &from : kOwnInterfaces) {
    Ref<IUnknown> iface;
    ASSERT_EQ(init->QueryInterface(*from.iid, iface.outVoid()), S_OK) << from.what;
    Ref<IUnknown> unknown;
    ASSERT_EQ(iface->QueryInterface(IID_IUnknown, unknown.outVoid()), S_OK) << from.what;
    // The addresses are compared as void pointers, because the interfaces have different static
    // types and COM defines identity by the raw IUnknown pointer.
    EXPECT_EQ(static_cast<void *>(unknown.get()), static_cast<void *>(init.get()))
        << "IUnknown through " << from.what << " is the IShellExtInit interface";
    for (const InterfaceCase &to : kOwnInterfaces) {
      Ref<IUnknown> other;
      EXPECT_EQ(iface->QueryInterface(*to.iid, other.outVoid()), S_OK) << from.what << " -> " << to.what;
    }
  }
  // The one reference count: one creation reference, raised and lowered through any table.
  Ref<IShellIcon> icon;
  ASSERT_EQ(init->QueryInterface(IID_IShellIcon, icon.outVoid()), S_OK);
  // The references taken in the loops have been given back by now. The creation reference and the
  // one in "icon" make 2, so AddRef gives 3 and the Release through the other table gives 2.
  EXPECT_EQ(icon->AddRef(), 3u);
  EXPECT_EQ(init->Release(), 2u) << "a reference added through one table is given back through another";
  // The interface tables lie one after another at the start of the object, the primary
  // one first.
  Ref<IContextMenu> menu;
  ASSERT_EQ(init->QueryInterface(IID_IContextMenu, menu.outVoid()), S_OK);
  // The object's IUnknown is the IShellExtInit pointer, yet IContextMenu lies at a lower address.
  // The identity pointer is thus not the start of the object.
  EXPECT_LT(static_cast<void *>(menu.get()), static_cast<void *>(init.get()));
}

TEST_F(ModuleTest, QueriesTheObjectDoesNotAnswer) {
  Ref<IShellFolder> folder;
  ASSERT_EQ(module.Create(IID_IShellFolder, folder.outVoid()), S_OK);
  const InterfaceCase refused[] = {
      {"IShellPropSheetExt", &IID_IShellPropSheetExt},
      {"IDataObject", &IID_IDataObject},
      {"IEnumIDList", &IID_IEnumIDList},
  };
  for (const InterfaceCase &c : refused) {
    void *pv = reinterpret_cast<void *>(1);
    EXPECT_EQ(folder->QueryInterface(*c.iid, &pv), E_NOINTERFACE) << c.what;
    EXPECT_EQ(pv, nullptr) << c.what;
  }
}

TEST_F(ModuleTest, EachDropTargetQueryMakesANewDropTarget) {
  // Later checks read the module's live state as a result, so the test first makes sure that it
  // starts with nothing alive.
  ASSERT_EQ(module.canUnloadNow(), S_OK);
  Ref<IShellFolder> folder;
  ASSERT_EQ(module.Create(IID_IShellFolder, folder.outVoid()), S_OK);
  Ref<IDropTarget> first, second;
  ASSERT_EQ(folder->QueryInterface(IID_IDropTarget, first.outVoid()), S_OK);
  ASSERT_EQ(folder->QueryInterface(IID_IDropTarget, second.outVoid()), S_OK);
  ASSERT_TRUE(first && second);
  EXPECT_NE(static_cast<void *>(first.get()), static_cast<void *>(second.get())) << "two queries, two drop targets";
  // The drop target is an object of its own: its IUnknown is not the extension object's.
  Ref<IUnknown> targetUnknown, folderUnknown;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, targetUnknown.outVoid()), S_OK);
  ASSERT_EQ(folder->QueryInterface(IID_IUnknown, folderUnknown.outVoid()), S_OK);
  EXPECT_NE(static_cast<void *>(targetUnknown.get()), static_cast<void *>(folderUnknown.get()));
  // Both references must go before the counts are checked; otherwise the AddRef calls below would
  // give 3 and 5 instead of 2 and 4.
  targetUnknown.Reset();
  folderUnknown.Reset();
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(first->QueryInterface(IID_IShellFolder, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  // The caller holds the only reference of each; each keeps one on the extension object.
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(folder->AddRef(), 4u) << "the creator's reference and one per drop target";
  EXPECT_EQ(folder->Release(), 3u);
  // This drops the creator's reference only. The two held by the drop targets remain, so the
  // extension object outlives its last outside pointer.
  folder.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "the drop targets keep the module loaded";
  // The pointer is detached from its holder so that the result of the final Release can be checked
  // without a second one following when the holder is destroyed. The second target still keeps the
  // module loaded.
  EXPECT_EQ(first.release()->Release(), 0u);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  second.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK) << "every object is gone";
}

TEST_F(ModuleTest, GetClassIdFailsThroughBothPersistInterfaces) {
  Ref<IPersistFolder> persistFolder;
  ASSERT_EQ(module.Create(IID_IPersistFolder, persistFolder.outVoid()), S_OK);
  Ref<IPersistFile> persistFile;
  ASSERT_EQ(persistFolder->QueryInterface(IID_IPersistFile, persistFile.outVoid()), S_OK);
  // The variable starts with a recognisable identifier, so that a failing call which still wrote
  // to it would be noticed.
  CLSID clsid = kOtherClsid;
  EXPECT_EQ(persistFolder->GetClassID(&clsid), E_FAIL);
  EXPECT_EQ(persistFile->GetClassID(&clsid), E_FAIL);
  EXPECT_TRUE(IsEqualCLSID(clsid, kOtherClsid)) << "nothing is written";
}

TEST_F(ModuleTest, ArchiveFileIconIsTheModulesFirstIcon) {
  Ref<IExtractIconA> icon;
  ASSERT_EQ(module.Create(IID_IExtractIconA, icon.outVoid()), S_OK);
  // The same location is expected whichever flags are passed, so an open folder gets no icon of
  // its own.
  for (UINT flags : {0u, static_cast<UINT>(GIL_OPENICON), static_cast<UINT>(GIL_FORSHELL)}) {
    // The name, the index and the flags start with values that differ from the expected ones, so
    // each of them must really be written by the call.
    char file[MAX_PATH] = "unchanged";
    int index = -1;
    UINT outFlags = 99;
    EXPECT_EQ(icon->GetIconLocation(flags, file, sizeof(file), &index, &outFlags), S_OK);
    char expected[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(module.handle(), expected, sizeof(expected)), 0u);
    EXPECT_STREQ(file, expected);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(outFlags, 0u);
  }
  HICON large = nullptr, small = nullptr;
  // S_FALSE from Extract tells the shell to load the icon itself from the file and index that
  // GetIconLocation named.
  EXPECT_EQ(icon->Extract("x", 0, &large, &small, 32), S_FALSE);
}

}  // namespace
}  // namespace bstest
